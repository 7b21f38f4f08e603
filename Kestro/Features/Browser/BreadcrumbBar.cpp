#include "Features/Browser/BreadcrumbBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {

BreadcrumbBar::BreadcrumbBar(OnSelect onSelect, QWidget *parent)
    : QWidget(parent), onSelect_(std::move(onSelect)), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addStretch();
}

void BreadcrumbBar::setPath(const std::string &archiveName, const std::vector<std::string> &components) {
    // Later: the clicked item may be the one whose signal led here.
    for (QWidget *part : parts_) {
        part->hide();
        part->deleteLater();
    }
    parts_.clear();
    items_.clear();
    addItem(archiveName, "archivebox", {});
    std::string path;
    for (const std::string &component : components) {
        path += (path.empty() ? "" : "/") + component;
        auto *separator = new QLabel(this);
        const int extent = style()->pixelMetric(QStyle::PM_SmallIconSize);
        separator->setPixmap(ThemeIcon::named("chevron.right").pixmap(extent / 2 + 4));
        layout_->insertWidget(layout_->count() - 1, separator);
        parts_.push_back(separator);
        addItem(component, "folder", path);
    }
}

QToolButton *BreadcrumbBar::addItem(const std::string &title, const char *symbol, std::string path) {
    auto *item = new QToolButton(this);
    const QString text = QString::fromStdString(title);
    item->setText(text);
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
