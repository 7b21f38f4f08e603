/*
 * Shows a path as a row of flat buttons with separators between them and reports the path behind a
 * clicked button. setPath discards the old row and builds a new one, and both it and each resize
 * end in fit, which shortens texts to the current width. items_ holds the buttons alone, while
 * parts_ also holds the separators, so that measuring and removal cover the whole row.
 */
#include "Features/Browser/BreadcrumbBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

#include "Shared/DesignSystem/PlainText.h"
#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {

BreadcrumbBar::BreadcrumbBar(OnSelect onSelect, QWidget *parent)
    : QWidget(parent), onSelect_(std::move(onSelect)), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The stretch stays last and keeps the row at the leading edge; new parts are inserted at
    // count() - 1, just before it.
    layout_->addStretch();
}

void BreadcrumbBar::setPath(const std::string &archiveName, const std::vector<std::string> &components) {
    // Later: the clicked item may be the one whose signal led here.
    for (QWidget *part : parts_) {
        // Deletion waits for the event loop, so the old part is hidden now to keep it from showing
        // beside the new row.
        part->hide();
        part->deleteLater();
    }
    parts_.clear();
    items_.clear();
    addItem(archiveName, "archivebox", {});
    std::string path;
    for (const std::string &component : components) {
        // Each button gets the path down to its own level: "a" and "b" give "a" and then "a/b".
        path += (path.empty() ? "" : "/") + component;
        auto *separator = new QLabel(this);
        const int extent = style()->pixelMetric(QStyle::PM_SmallIconSize);
        separator->setPixmap(ThemeIcon::named("chevron.right").pixmap(extent / 2 + 4));
        layout_->insertWidget(layout_->count() - 1, separator);
        parts_.push_back(separator);
        addItem(component, "folder", path);
    }
    fit();
}

QSize BreadcrumbBar::minimumSizeHint() const {
    return {0, QWidget::minimumSizeHint().height()};
}

void BreadcrumbBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fit();
}

int BreadcrumbBar::neededWidth() const {
    int needed = 0;
    for (const QWidget *part : parts_) {
        // Size hints tell what the parts want, not what the layout squeezed them to. Margins and
        // spacing are 0, so the sum is the full need.
        needed += part->sizeHint().width();
    }
    return needed;
}

void BreadcrumbBar::fit() {
    for (QToolButton *item : items_) {
        // Starting from the full names lets a bar that has grown show them again.
        item->setText(PlainText::buttonText(item->accessibleName()));
    }
    // Text widths per step; at none an item shows its icon only.
    static constexpr int textWidths[] = {160, 100, 60, 0};
    const auto shorten = [this](const std::vector<QToolButton *> &items) {
        for (const int textWidth : textWidths) {
            // Checked before each step, so shortening stops at the first width that fits.
            if (neededWidth() <= width()) {
                return;
            }
            for (QToolButton *item : items) {
                // Each step elides the full accessible name, never a text that is already
                // shortened.
                item->setText(textWidth == 0 ? QString()
                                             : PlainText::buttonText(item->fontMetrics().elidedText(
                                                   item->accessibleName(), Qt::ElideMiddle, textWidth)));
            }
        }
    };
    if (items_.size() > 2) {
        shorten({items_.begin() + 1, items_.end() - 1});
    }
    // Returns at once if the middle items made enough room. A single item is passed once, not as
    // both front and back, and before the first setPath the list is empty.
    shorten(items_.size() > 1 ? std::vector<QToolButton *>{items_.front(), items_.back()} : items_);
}

QToolButton *BreadcrumbBar::addItem(const std::string &title, const char *symbol, std::string path) {
    auto *item = new QToolButton(this);
    const QString text = QString::fromStdString(title);
    item->setText(PlainText::buttonText(text));
    item->setIcon(ThemeIcon::named(symbol));
    item->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    item->setAutoRaise(true);
    item->setAccessibleName(text);
    connect(item, &QToolButton::clicked, this, [this, path = std::move(path)] { onSelect_(path); });
    layout_->insertWidget(layout_->count() - 1, item);
    parts_.push_back(item);
    items_.push_back(item);
    return item;
}

} // namespace kestro
