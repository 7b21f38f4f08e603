#pragma once

#include <QImage>
#include <QWidget>

#include "Features/Settings/FeaturedAppsLoader.h"

class QPushButton;

namespace kestro {

// One listed application: icon (a placeholder until it arrives), name, stars, badge and installed chips,
// introduction and one button (open the installed application, else download or learn more). A click on the row
// opens the homepage.
class FeaturedAppRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int iconSide = 48;

    FeaturedAppRow(FeaturedAppsLoader::FeaturedEntry entry, FeaturedAppsPolicy policy, QWidget *parent = nullptr);

    const FeaturedAppsLoader::FeaturedEntry &entry() const { return entry_; }
    // Shows the icon in place of the placeholder.
    void showIcon(QImage image);
    bool showsIcon() const;
    QPushButton *button() const { return button_; }
    QString starsText() const;
    QStringList chipTexts() const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    class IconView;

    void openHomepage() const;
    void act() const;

    FeaturedAppsLoader::FeaturedEntry entry_;
    FeaturedAppsPolicy policy_;
    bool chinese_;
    IconView *icon_;
    QPushButton *button_;
};

} // namespace kestro
