/*
 * Shows one page as a white sheet with a picture, a busy bar or a failure notice. The public
 * methods set or drop the picture and pass through showState, which switches the two child widgets
 * and asks for a repaint; paintEvent then draws the sheet beneath them.
 */
#include "Features/Browser/PdfPageView.h"

#include <utility>

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {

namespace {

constexpr int noticeIconExtent = 32;
// Text on paper, which is white whatever the appearance.
const QColor inkOnPaper(0x55, 0x55, 0x55);

} // namespace

PdfPageView::PdfPageView(QWidget *parent) : QWidget(parent), busy_(new QProgressBar(this)), notice_(new QWidget(this)) {
    // An equal minimum and maximum make the bar show activity without a percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedWidth(120);
    busy_->setAccessibleName(QString::fromStdString(L10n::string("browser.preview.drawing")));

    auto *icon = new QLabel(notice_);
    icon->setPixmap(ThemeIcon::named("exclamationmark.triangle").pixmap(noticeIconExtent));
    icon->setAlignment(Qt::AlignCenter);
    auto *text = new QLabel(QString::fromStdString(L10n::string("browser.preview.pageFailed")), notice_);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QPalette ink = text->palette();
    ink.setColor(QPalette::WindowText, inkOnPaper);
    text->setPalette(ink);
    auto *noticeColumn = new QVBoxLayout(notice_);
    noticeColumn->setContentsMargins(0, 0, 0, 0);
    noticeColumn->setSpacing(6);
    noticeColumn->addWidget(icon);
    noticeColumn->addWidget(text);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    // The stretches above and below keep the bar or the notice in the vertical middle of the page.
    layout->addStretch();
    layout->addWidget(busy_, 0, Qt::AlignHCenter);
    layout->addWidget(notice_);
    layout->addStretch();
    showState(false, false);
}

void PdfPageView::showPicture(QPixmap picture) {
    picture_ = std::move(picture);
    showState(false, false);
}

void PdfPageView::showDrawing() {
    // The picture is kept, so a page being drawn again stays visible under the busy bar.
    showState(true, false);
}

void PdfPageView::showFailed() {
    // Dropping the old picture leaves the notice on blank paper.
    picture_ = {};
    showState(false, true);
}

void PdfPageView::clear() {
    picture_ = {};
    showState(false, false);
}

void PdfPageView::showState(bool drawing, bool failed) {
    failed_ = failed;
    busy_->setVisible(drawing);
    notice_->setVisible(failed);
    // The picture is not a child widget, so a change to it shows only after a repaint.
    update();
}

void PdfPageView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!picture_.isNull()) {
        // A page drawn for another width is stretched until it is drawn again.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fills the whole widget without keeping proportions: a picture 600 wide in a widget 900
        // wide is stretched by 1.5 across, whatever the height does.
        painter.drawPixmap(rect(), picture_);
    }
}

} // namespace kestro
