#pragma once

#include <QWidget>

#include "Features/Settings/FeaturedAppsLoader.h"

class QPushButton;

namespace kestro {

// One listed application: icon placeholder, name, stars, badge and installed chips, introduction and one button
// (open the installed application, else download or learn more). A click on the row opens the homepage.
class FeaturedAppRow : public QWidget {
    Q_OBJECT

public:
    FeaturedAppRow(FeaturedAppsLoader::FeaturedEntry entry, FeaturedAppsPolicy policy, QWidget *parent = nullptr);

    QPushButton *button() const { return button_; }
    QString starsText() const;
    QStringList chipTexts() const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void openHomepage() const;
    void act() const;

    FeaturedAppsLoader::FeaturedEntry entry_;
    FeaturedAppsPolicy policy_;
    bool chinese_;
    QPushButton *button_;
};

} // namespace kestro
