#pragma once

#include <QString>

class QLabel;
class QMessageBox;
class QWidget;

namespace kestro {

// Text from outside the program (entry and file names, paths, error texts, passwords, anything from the network) is
// shown exactly as it is. Qt's default format reads markup in labels, message boxes and tool tips and offers the
// links it finds, so every place that shows such text goes through here.
class PlainText {
public:
    PlainText() = delete;

    // A label that shows its text as written and offers no link.
    static QLabel *label(const QString &text, QWidget *parent = nullptr);
    static void apply(QLabel *label);
    // The message and the informative text; called once both are set, since the box makes its labels as needed.
    static void apply(QMessageBox *box);
    // Qt reads a tool tip as markup whenever it might be markup: such a text is handed over escaped.
    static QString toolTip(const QString &text);
    // A "[*]" in a name is shown as written instead of being taken for the modified mark.
    static QString windowTitle(const QString &text);
    // A name on a button, a choice or a crumb: an "&" in it is shown, never taken for a mnemonic.
    static QString buttonText(const QString &text);
};

} // namespace kestro
