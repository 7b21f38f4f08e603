#pragma once

#include "Shared/Components/AlertPresenter.h"

class QMessageBox;
class QString;

namespace kestro {

// Alerts as `QMessageBox`es opened with `open()` and awaited: window-modal on a visible window, else application
// modal, centred and in front. Never a nested event loop.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    QCoro::Task<std::optional<std::size_t>> show(AlertDescription alert, QPointer<QWidget> window) override;

    // The message box for an alert, not yet shown; its buttons carry their index in the property "alertButton".
    static QMessageBox *makeMessageBox(const AlertDescription &alert, QWidget *parent);
    // The title of every alert window, also of those built by hand: the program's name as people read it (the
    // application name is the command's, in lower case). The question or the file goes in the text.
    static QString windowTitle();
};

} // namespace kestro
