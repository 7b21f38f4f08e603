/*
 * Builds the widget for one listed application and answers the clicks on it. The constructor lays
 * out the whole row from the entry it keeps, in a language chosen once at that moment; afterwards
 * only the icon changes, when showIcon() passes an image to the inner view. The button leads to
 * act(), a click elsewhere on the row to openHomepage(). Both take web addresses through
 * FeaturedApp::webURL first, so a text that is not an http or https address opens nothing. Labels
 * made here carry object names, by which starsText() and chipTexts() find them again.
 */
#include "Features/Settings/FeaturedAppRow.h"

#include <algorithm>
#include <cstdint>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/PlainText.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

namespace {

QString qt(const std::string &text) {
    return QString::fromStdString(text);
}

QLabel *chip(const QString &text, bool prominent) {
    auto *label = PlainText::label(text);
    // chipTexts() collects labels by this name, so a chip without it would be missing from that
    // list.
    label->setObjectName(QStringLiteral("chip"));
    auto font = KestroTypography::caption();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    const auto tint = prominent ? KestroColor::accent() : KestroColor::text3();
    const auto foreground = prominent ? KestroColor::accent() : KestroColor::text2();
    // The fill is the tint at alpha 31 of 255, about 12 percent, so the text in front stays
    // readable on it.
    label->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,31); color: %4; border-radius: 8px;"
                                        " padding: 1px 6px; }")
                             .arg(tint.red())
                             .arg(tint.green())
                             .arg(tint.blue())
                             .arg(foreground.name()));
    return label;
}

} // namespace

// The application's icon once it has arrived; until then, and when it never does, a faint rounded square.
class FeaturedAppRow::IconView : public QWidget {
public:
    IconView() {
        setObjectName(QStringLiteral("icon"));
        setFixedSize(iconSide, iconSide);
    }

    void setImage(QImage image) {
        image_ = std::move(image);
        update();
    }
    bool hasImage() const { return !image_.isNull(); }

protected:
    // Keeps the image's proportions and centres it: a 96 by 48 image in the 48 by 48 view is drawn
    // 48 by 24, with equal bands above and below. The image may have more pixels than the view has
    // units, which keeps it sharp on a dense screen.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!image_.isNull()) {
            const QSize shown = image_.size().scaled(size(), Qt::KeepAspectRatio);
            QRect target(QPoint(), shown);
            target.moveCenter(rect().center());
            painter.drawImage(target, image_);
            return;
        }
        // Taken from the palette's text colour, so the placeholder stays visible on light and dark
        // themes alike.
        auto fill = palette().color(QPalette::Text);
        fill.setAlphaF(0.08F);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect(), 10, 10);
    }

private:
    QImage image_;
};

FeaturedAppRow::FeaturedAppRow(FeaturedAppsLoader::FeaturedEntry entry, FeaturedAppsPolicy policy, QWidget *parent)
    : QWidget(parent), entry_(std::move(entry)), policy_(policy), chinese_(FeaturedApp::prefersChinese()),
      icon_(new IconView), button_(new QPushButton) {
    // Read from the member, because the parameter has already been moved from. The icon and button
    // start without a parent and get this row as theirs when they enter its layout.
    const auto &app = entry_.app;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    layout->addWidget(icon_);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    // Names, badges and introductions come from the server.
    auto *name = PlainText::label(qt(app.name(chinese_)));
    auto nameFont = name->font();
    nameFont.setWeight(QFont::Medium);
    name->setFont(nameFont);
    title->addWidget(name);
    // Clamped while still 64 bits wide, so a huge number cannot wrap when narrowed to int: 7 gives
    // five stars, -2 gives none.
    const auto stars = static_cast<int>(std::clamp<std::int64_t>(app.stars, 0, 5));
    auto *rating = new QLabel(QString(stars, QChar(0x2605)));
    rating->setObjectName(QStringLiteral("stars"));
    rating->setFont(KestroTypography::caption());
    rating->setStyleSheet(QStringLiteral("color: #ff9500;"));
    // Gives screen readers "4/5" instead of four star characters; starsText() returns this same
    // text.
    rating->setAccessibleName(QStringLiteral("%1/5").arg(stars));
    title->addWidget(rating);
    if (!app.badge(chinese_).empty()) {
        title->addWidget(chip(qt(app.badge(chinese_)), true));
    }
    if (entry_.installedPath) {
        title->addWidget(chip(localized("settings.apps.installed"), false));
    }
    title->addStretch(1);
    lines->addLayout(title);
    auto *intro = PlainText::label(qt(app.intro(chinese_)));
    intro->setFont(KestroTypography::secondary());
    intro->setForegroundRole(QPalette::PlaceholderText);
    intro->setWordWrap(true);
    // Room for two lines and 2 spare pixels: with a line spacing of 16 that is 34. A longer
    // introduction is cut off there instead of stretching the row.
    intro->setMaximumHeight(intro->fontMetrics().lineSpacing() * 2 + 2);
    lines->addWidget(intro);
    layout->addLayout(lines, 1);
    layout->addSpacing(8);

    // The cases are tested in the same order as in act(); change both together, or the button will
    // say one thing and do another.
    button_->setText(localized(entry_.installedPath     ? "settings.apps.open"
                               : policy_.offersDownload ? "settings.apps.download"
                                                        : "settings.apps.learnMore"));
    layout->addWidget(button_, 0, Qt::AlignVCenter);
    connect(button_, &QPushButton::clicked, this, [this] { act(); });

    // Without a usable homepage the row shows no tooltip and keeps the plain arrow, matching
    // openHomepage(), which then does nothing.
    const auto homepage = FeaturedApp::webURL(app.homepage(chinese_));
    setToolTip(homepage ? PlainText::toolTip(homepage->toString()) : QString());
    setCursor(homepage ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void FeaturedAppRow::showIcon(QImage image) {
    icon_->setImage(std::move(image));
}

bool FeaturedAppRow::showsIcon() const {
    return icon_->hasImage();
}

QString FeaturedAppRow::starsText() const {
    // The constructor makes this label in every case, even for zero stars, so the search finds
    // one.
    return findChild<QLabel *>(QStringLiteral("stars"))->accessibleName();
}

QStringList FeaturedAppRow::chipTexts() const {
    QStringList texts;
    for (const auto *label : findChildren<QLabel *>(QStringLiteral("chip"))) {
        texts << label->text();
    }
    return texts;
}

void FeaturedAppRow::mouseReleaseEvent(QMouseEvent *event) {
    // Acts on release, and only inside the row, so a user can press, drag away and let go without
    // opening anything.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        openHomepage();
    }
    QWidget::mouseReleaseEvent(event);
}

void FeaturedAppRow::openHomepage() const {
    if (const auto url = FeaturedApp::webURL(entry_.app.homepage(chinese_))) {
        QDesktopServices::openUrl(*url);
    }
}

void FeaturedAppRow::act() const {
    if (entry_.installedPath) {
        // Only a desktop entry found among the installed applications is launched, through the desktop's launcher.
        const auto gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (!gio.isEmpty()) {
            // The path travels as one separate argument with no shell in between, so spaces in it
            // need no quoting. Being detached, the launched application outlives this program.
            QProcess::startDetached(gio, {QStringLiteral("launch"), *entry_.installedPath});
        }
        return;
    }
    if (!policy_.offersDownload) {
        openHomepage();
        return;
    }
    // A missing or non-web download address falls back to the homepage.
    if (const auto url = FeaturedApp::webURL(entry_.app.downloadURLString)) {
        QDesktopServices::openUrl(*url);
    } else {
        openHomepage();
    }
}

} // namespace kestro
