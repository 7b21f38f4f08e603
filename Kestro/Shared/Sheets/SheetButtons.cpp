#include "Shared/Sheets/SheetButtons.h"

#include <utility>

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

#include "Shared/Components/ReturnKey.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

SheetButtons::SheetButtons(QWidget *sheet, std::string_view confirmKey, std::function<void()> onCancel,
                           std::function<void()> onConfirm)
    : box_(new QDialogButtonBox(sheet)) {
    cancel_ = box_->addButton(localized("common.cancel"), QDialogButtonBox::RejectRole);
    confirm_ = box_->addButton(localized(confirmKey), QDialogButtonBox::AcceptRole);
    confirm_->setDefault(true);
    cancel_->setAccessibleName(withoutMnemonic(cancel_->text()));
    confirm_->setAccessibleName(withoutMnemonic(confirm_->text()));
    QObject::connect(cancel_, &QPushButton::clicked, sheet, onCancel);
    QObject::connect(confirm_, &QPushButton::clicked, sheet, onConfirm);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), sheet);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(escape, &QShortcut::activated, sheet, [onCancel = std::move(onCancel)] {
        // A drop-down's open list belongs to the sheet, so its Escape reaches this shortcut first: it closes only
        // the list.
        if (QWidget *list = QApplication::activePopupWidget()) {
            list->close();
            return;
        }
        onCancel();
    });
    ReturnKey::install(sheet, [confirm = confirm_] {
        if (confirm->isEnabled()) {
            confirm->click();
        }
    });
}

} // namespace kestro
