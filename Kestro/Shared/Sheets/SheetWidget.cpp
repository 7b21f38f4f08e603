/*
 * Works out how tall a sheet wants to be at its fixed width. A sheet with its own layout takes
 * that layout's height, while one built through setBodyAndFooter adds up body and footer and is
 * capped by the available height. Changes in the body or the available height call updateGeometry,
 * which makes the hint be asked for again.
 */
#include "Shared/Sheets/SheetWidget.h"

#include <algorithm>

#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Shared/Sheets/SheetStyle.h"

namespace kestro {

namespace {

// A layout with wrapped labels knows its height only for a given width, so the plain size hint
// serves just the layouts that don't depend on it.
int heightAt(const QWidget &widget, int width) {
    const QLayout *layout = widget.layout();
    if (layout != nullptr && layout->hasHeightForWidth()) {
        return layout->totalHeightForWidth(width);
    }
    return widget.sizeHint().height();
}

} // namespace

SheetWidget::SheetWidget(int width, QWidget *parent) : QWidget(parent) {
    setFixedWidth(width);
}

void SheetWidget::setBodyAndFooter(QWidget *body, QWidget *footer) {
    body_ = body;
    footer_ = footer;
    scroller_ = new QScrollArea(this);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->setWidgetResizable(true);
    scroller_->setWidget(body);
    // The body's size changes reach only the scroll area; the window follows the sheet's hint.
    body->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroller_, 1);
    auto *footerRow = new QVBoxLayout;
    // The top margin is 18 - 12 = 6, which together with a body's own bottom margin of 12 makes a
    // group gap of 18.
    footerRow->setContentsMargins(SheetStyle::margin, SheetStyle::groupSpacing - SheetStyle::margin, SheetStyle::margin,
                                  SheetStyle::margin);
    footerRow->addWidget(footer);
    layout->addLayout(footerRow);
}

void SheetWidget::setAvailableHeight(int height) {
    availableHeight_ = height;
    updateGeometry();
}

int SheetWidget::availableHeight() const {
    if (availableHeight_) {
        return *availableHeight_;
    }
    const QScreen *shown = screen();
    return shown != nullptr ? shown->availableGeometry().height() : QWIDGETSIZE_MAX;
}

bool SheetWidget::eventFilter(QObject *watched, QEvent *event) {
    // The event is only observed and still reaches the body.
    if (watched == body_ && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

QSize SheetWidget::sizeHint() const {
    if (scroller_ == nullptr) {
        const QLayout *sheetLayout = layout();
        if (sheetLayout == nullptr || !sheetLayout->hasHeightForWidth()) {
            return QWidget::sizeHint();
        }
        return {width(), sheetLayout->totalHeightForWidth(width())};
    }
    // The added 18 are the footer row's top margin of 6 and bottom margin of 12.
    const int footerHeight = footer_->sizeHint().height() + SheetStyle::groupSpacing;
    const int wanted = heightAt(*body_, width()) + footerHeight;
    // The floor of three footer heights keeps some body visible on a tiny screen. With a
    // footerHeight of 50, an available height of 768 gives 720, while 150 gives 150 rather than
    // 102.
    const int room = std::max(availableHeight() - windowFrameAllowance, footerHeight * 3);
    return {width(), std::min(wanted, room)};
}

} // namespace kestro
