#pragma once

#include <functional>
#include <string_view>

class QDialogButtonBox;
class QPushButton;
class QWidget;

namespace kestro {

// The button row every sheet ends with: Cancel (Escape) and the confirming button (Return, marked as default) in the
// platform's order. The keys are caught by the sheet itself, so they work in whatever window hosts it; Return on a
// focused button presses that button, and elsewhere does nothing while the confirming button is disabled.
class SheetButtons {
public:
    SheetButtons(QWidget *sheet, std::string_view confirmKey, std::function<void()> onCancel,
                 std::function<void()> onConfirm);

    QDialogButtonBox *box() const { return box_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *confirmButton() const { return confirm_; }

private:
    QDialogButtonBox *box_;
    QPushButton *cancel_;
    QPushButton *confirm_;
};

} // namespace kestro
