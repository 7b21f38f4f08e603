#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

namespace kestro::testing {

// Names as a stranger may write them: a link and markup that Qt would render in its default format.
inline const QString hostileName = QStringLiteral(R"(<a href="https://example.invalid">Click to repair</a><b>x</b>)");
// The same for a file, whose name cannot hold a slash.
inline const QString hostileFileName = QStringLiteral("<b>bold<i>[*].bin");
// A file name that a button would take for a mnemonic and a title for the modified mark.
inline const QString ampersandFileName = QStringLiteral("Salt & <b>Pepper<i> [*]");

// What a person sees on a button: "&&" is an ampersand, a single "&" marks the mnemonic.
inline QString shownOnButton(const QString &text) {
    QString shown;
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text[index] == QLatin1Char('&') && index + 1 < text.size()) {
            ++index;
        }
        shown += text[index];
    }
    return shown;
}

// Some button of `root` shows `name` as written.
inline void expectButtonShowsAsWritten(const QWidget &root, const QString &name) {
    QStringList shown;
    for (const QAbstractButton *button : root.findChildren<QAbstractButton *>()) {
        shown << shownOnButton(button->text());
    }
    EXPECT_TRUE(shown.join(QLatin1Char('\n')).contains(name)) << shown.join(QLatin1Char('|')).toStdString();
}

// What a person sees of a text that Qt reads in its default format.
inline QString visibleText(const QString &text, Qt::TextFormat format = Qt::AutoText) {
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text))) {
        return text;
    }
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// No label of `root` (itself included) reads markup or offers a link, and together they show `markup` as written.
inline void expectShownAsWritten(const QWidget &root, const QString &markup) {
    QList<const QLabel *> labels;
    if (const auto *own = qobject_cast<const QLabel *>(&root)) {
        labels << own;
    }
    for (const QLabel *label : root.findChildren<QLabel *>()) {
        labels << label;
    }
    QStringList shown;
    for (const QLabel *label : labels) {
        EXPECT_EQ(visibleText(label->text(), label->textFormat()), label->text()) << "read as markup";
        // A zero-width space, where a long word may wrap, is not seen.
        const QString seen = QString(label->text()).remove(QChar(0x200B));
        if (seen.contains(markup)) {
            EXPECT_FALSE(label->openExternalLinks()) << label->text().toStdString();
            EXPECT_FALSE(label->textInteractionFlags() & (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard))
                << label->text().toStdString();
        }
        shown << seen;
    }
    EXPECT_TRUE(shown.join(QLatin1Char('\n')).contains(markup)) << shown.join(QLatin1Char('|')).toStdString();
}

} // namespace kestro::testing
