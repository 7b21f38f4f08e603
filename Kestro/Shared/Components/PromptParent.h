#pragma once

class QDialog;
class QWidget;

namespace kestro {

// Decides where a prompt (an alert, a sheet, a question) opens. On the window that asks, while that window is on
// screen, it is a window-modal sheet of it. Otherwise it stands free, where the user cannot miss it: a sheet of a
// minimised or hidden window would wait off screen with nothing visible, and a prompt that a request from the file
// manager opens has no window of ours at all. Main thread only.
class PromptParent {
public:
    PromptParent() = delete;

    // The top-level window to open a sheet on: `window`'s own while it is shown and not minimised; none otherwise.
    static QWidget *sheetParent(QWidget *window);

    // Shows a prompt that has no parent: on the screen under the pointer, centred in its usable area, raised and
    // kept above other windows until it closes.
    static void showFreeStanding(QWidget *prompt);

    // Opens a message box: window-modal on `sheetParent` (from `sheetParent()`), or free-standing and
    // application-modal when there is none.
    static void openMessageBox(QDialog *box, QWidget *sheetParent);
};

} // namespace kestro
