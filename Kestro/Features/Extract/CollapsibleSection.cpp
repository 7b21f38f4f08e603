/*
 * Builds a collapsible section whose open state lives in one place, the header button's checked
 * flag. A click and setExpanded both change that flag, and the button's toggled signal then
 * updates the arrow, the content and the listeners.
 */
#include "Features/Extract/CollapsibleSection.h"

#include <QToolButton>
#include <QVBoxLayout>

#include "Features/Extract/SheetStyle.h"

namespace kestro {

CollapsibleSection::CollapsibleSection(const QString &title, QWidget *content, QWidget *parent)
    : QWidget(parent), header_(new QToolButton(this)), content_(content) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(SheetStyle::spacing);
    header_->setText(title);
    header_->setAccessibleName(title);
    header_->setCheckable(true);
    header_->setAutoRaise(true);
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setArrowType(Qt::RightArrow);
    layout->addWidget(header_);
    content_->setParent(this);
    content_->setContentsMargins(SheetStyle::groupSpacing, 0, 0, 0);
    content_->setVisible(false);
    layout->addWidget(content_);
    // toggled fires just on a real change, so setting the state it already has emits nothing.
    connect(header_, &QToolButton::toggled, this, [this](bool on) {
        header_->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        content_->setVisible(on);
        Q_EMIT expandedChanged(on);
    });
}

bool CollapsibleSection::isExpanded() const {
    return header_->isChecked();
}

void CollapsibleSection::setExpanded(bool expanded) {
    header_->setChecked(expanded);
}

} // namespace kestro
