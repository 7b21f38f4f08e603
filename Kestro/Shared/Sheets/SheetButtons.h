#pragma once

#include <functional>
#include <memory>
#include <string_view>

class QDialogButtonBox;
class QPushButton;
class QWidget;

namespace kestro {

// The button row every sheet ends with: Cancel (Escape) and the confirming button (Return, marked as default) in the
// platform's order. The keys are caught by the sheet itself, so they work in whatever window hosts it; Return on a
// focused button presses that button, and elsewhere does nothing while the confirming button is disabled.
// A sheet that asks about a request from outside takes Return only on a focused button and starts on Cancel, so a
// stray key never confirms what somebody else proposed.
class SheetButtons {
public:
    SheetButtons(QWidget *sheet, std::string_view confirmKey, std::function<void()> onCancel,
                 std::function<void()> onConfirm);

    QDialogButtonBox *box() const { return box_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *confirmButton() const { return confirm_; }

    void requireFocusForReturn();

private:
    QWidget *sheet_;
    QDialogButtonBox *box_;
    QPushButton *cancel_;
    QPushButton *confirm_;
    // Shared with the Return key's handler, which outlives no sheet but may outlive this row's owner.
    std::shared_ptr<bool> returnNeedsFocus_ = std::make_shared<bool>(false);
};

} // namespace kestro
