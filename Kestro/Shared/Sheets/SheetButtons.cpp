#include "Shared/Sheets/SheetButtons.h"

#include <utility>

#include <QDialogButtonBox>
#include <QEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

#include "Shared/Components/PopupKeys.h"
#include "Shared/Components/ReturnKey.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

namespace {

// Gives a widget the focus each time its sheet is shown: whatever the window around the sheet picks goes first.
class FocusOnShow : public QObject {
public:
    FocusOnShow(QWidget *sheet, QWidget *target) : QObject(sheet), target_(target) { sheet->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show) {
            target_->setFocus(Qt::OtherFocusReason);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *target_;
};

} // namespace

SheetButtons::SheetButtons(QWidget *sheet, std::string_view confirmKey, std::function<void()> onCancel,
                           std::function<void()> onConfirm)
    : sheet_(sheet), box_(new QDialogButtonBox(sheet)) {
    cancel_ = box_->addButton(localized("common.cancel"), QDialogButtonBox::RejectRole);
    confirm_ = box_->addButton(localized(confirmKey), QDialogButtonBox::AcceptRole);
    confirm_->setDefault(true);
    cancel_->setAccessibleName(withoutMnemonic(cancel_->text()));
    confirm_->setAccessibleName(withoutMnemonic(confirm_->text()));
    QObject::connect(cancel_, &QPushButton::clicked, sheet, onCancel);
    QObject::connect(confirm_, &QPushButton::clicked, sheet, onConfirm);

    // Escape, Return and Enter on a drop-down's open list act on the list alone.
    PopupKeys::install();
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), sheet);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(escape, &QShortcut::activated, sheet, std::move(onCancel));
    ReturnKey::install(sheet, [confirm = confirm_, needsFocus = returnNeedsFocus_] {
        if (!*needsFocus && confirm->isEnabled()) {
            confirm->click();
        }
    });
}

void SheetButtons::requireFocusForReturn() {
    *returnNeedsFocus_ = true;
    // Nothing marks the confirming button as the one Return presses, and no dialog around the sheet makes it so.
    confirm_->setDefault(false);
    confirm_->setAutoDefault(false);
    new FocusOnShow(sheet_, cancel_);
}

} // namespace kestro
