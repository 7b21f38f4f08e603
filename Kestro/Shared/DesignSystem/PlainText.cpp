/*
 * Keeps Qt from interpreting text, by one of two means: labels and message boxes are switched to
 * plain format, while tool tips, titles and button texts, which have no such switch here, are
 * escaped.
 */
#include "Shared/DesignSystem/PlainText.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

namespace kestro {

QLabel *PlainText::label(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    apply(label);
    label->setText(text);
    return label;
}

void PlainText::apply(QLabel *label) {
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    // Clears just the two link flags, so a label whose text can be selected stays selectable.
    label->setTextInteractionFlags(label->textInteractionFlags() &
                                   ~(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
}

void PlainText::apply(QMessageBox *box) {
    box->setTextFormat(Qt::PlainText);
    for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        // A label the box has not made is skipped.
        if (auto *label = box->findChild<QLabel *>(QLatin1String(name))) {
            apply(label);
        }
    }
}

QString PlainText::toolTip(const QString &text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text;
}

QString PlainText::windowTitle(const QString &text) {
    // Qt shows a doubled placeholder as one literal "[*]".
    return QString(text).replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
}

QString PlainText::buttonText(const QString &text) {
    return QString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace kestro
