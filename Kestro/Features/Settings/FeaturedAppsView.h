#pragma once

#include <QWidget>

#include "Features/Settings/FeaturedAppsLoader.h"

class QVBoxLayout;

namespace kestro {

class FeaturedAppRow;

// The other-applications page: a spinner while the list loads, a failure line with Retry, an empty line, or one
// row per application, whose icon follows when it arrives. The first showing in a run fetches; later showings show
// what is there; Retry fetches again.
class FeaturedAppsView : public QWidget {
    Q_OBJECT

public:
    FeaturedAppsView(FeaturedAppsLoader &loader, FeaturedAppsPolicy policy, QWidget *parent = nullptr);

    int attempt() const { return attempt_; }
    void retry();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    // Fetches the row's icon, or takes it from the run's icons, and shows it while the row is there.
    void showIcon(FeaturedAppRow *row);

    FeaturedAppsLoader &loader_;
    FeaturedAppsPolicy policy_;
    int attempt_ = 0;
    QVBoxLayout *content_;
};

} // namespace kestro
