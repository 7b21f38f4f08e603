/*
 * Shows the result of an action as an icon beside a wrapped, selectable text, both set anew by
 * each call of show().
 */
#include "Features/Permissions/OutcomeLine.h"

#include <QHBoxLayout>
#include <QLabel>

#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/PlainText.h"
#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {

OutcomeLine::OutcomeLine(std::string successKey, std::string failureKey, QWidget *parent)
    : QWidget(parent), successKey_(std::move(successKey)), failureKey_(std::move(failureKey)), icon_(new QLabel(this)),
      label_(new QLabel(this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    icon_->setFixedSize(16, 16);
    label_->setWordWrap(true);
    label_->setFont(KestroTypography::caption());
    PlainText::apply(label_);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(icon_, 0, Qt::AlignTop);
    layout->addWidget(label_, 1);
}

// Takes the place of QWidget::show() for callers of this class. The keys are looked up here, at
// each call, and not in the constructor.
void OutcomeLine::show(PermissionCenter::Outcome outcome, const std::string &detail) {
    const bool failed = outcome == PermissionCenter::Outcome::failed;
    auto text = L10n::string(failed ? failureKey_ : successKey_);
    // The detail goes on a line of its own, and only after a failure; a success drops it.
    if (failed && !detail.empty()) {
        text += "\n" + detail;
    }
    label_->setText(QString::fromStdString(text));
    icon_->setPixmap(
        ThemeIcon::named(failed ? "exclamationmark.triangle.fill" : "checkmark.circle.fill").pixmap(16, 16));
    // The class name is needed, as plain show() would find only the overload with two parameters.
    QWidget::show();
}

QString OutcomeLine::text() const {
    return label_->text();
}

} // namespace kestro
