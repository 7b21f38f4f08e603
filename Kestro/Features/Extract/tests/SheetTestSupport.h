/*
 * Helpers for driving sheets in tests: activating them, collecting their answers, finding a child
 * by its text and checking that they draw something in two palettes. The rendering check changes
 * the palette of the whole application for a while, so other live widgets see the change too.
 */
#pragma once

#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QPalette>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace kestro::testing {

// Shows a sheet as the active window, so that its keyboard shortcuts are live.
inline void showActive(QWidget &sheet) {
    sheet.show();
    sheet.activateWindow();
    // A failed assertion leaves this helper alone; the calling test carries on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
}

// Every answer a sheet gave, to check that it answered exactly once and with what.
template <typename Answer> struct Answers {
    std::vector<Answer> given;

    // The callback holds a pointer to this object, so the object must stay in place and outlive
    // every callback it handed out.
    auto finish() {
        return [this](Answer answer) { given.push_back(std::move(answer)); };
    }
    const Answer &only() const {
        EXPECT_EQ(given.size(), 1U);
        return given.front();
    }
};

// Searches all descendants, not just direct children, and returns the first whose text matches
// exactly, including any & shortcut marker. Null means no match.
template <typename Child = QAbstractButton> Child *childWithText(QWidget &root, const QString &text) {
    for (auto *child : root.findChildren<Child *>()) {
        if (child->text() == text) {
            return child;
        }
    }
    return nullptr;
}

// Colours are set without naming a colour group, so active, inactive and disabled widgets share
// them. The bevel shades darken in order from Light through Midlight, Button, Mid and Dark to
// Shadow.
inline QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x2d, 0x2d, 0x30);
    const QColor base(0x1e, 0x1e, 0x20);
    const QColor text(0xe8, 0xe8, 0xea);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3d));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
    palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4e));
    palette.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x44));
    palette.setColor(QPalette::Mid, QColor(0x2a, 0x2a, 0x2c));
    palette.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1c));
    palette.setColor(QPalette::Shadow, Qt::black);
    return palette;
}

inline void expectRenderedOnce(QWidget &sheet, const QString &name);

// Grabs the sheet in the light and the dark palette into KESTRO_RENDER_DIR (when set) for a person to look at, and
// checks that each drew something.
inline void expectRendered(QWidget &sheet, const QString &name) {
    expectRenderedOnce(sheet, name + QStringLiteral("-light"));
    const QPalette light = QApplication::palette();
    QApplication::setPalette(darkPalette());
    // Delivers queued events first, so that the sheet has handled the palette change before it is
    // grabbed.
    QCoreApplication::sendPostedEvents();
    expectRenderedOnce(sheet, name + QStringLiteral("-dark"));
    // Runs even if a rendering check failed, since a fatal assertion there returns only from that
    // function.
    QApplication::setPalette(light);
    QCoreApplication::sendPostedEvents();
}

inline void expectRenderedOnce(QWidget &sheet, const QString &name) {
    sheet.adjustSize();
    const QImage image = sheet.grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QRgb corner = image.pixel(0, 0);
    bool varied = false;
    // Samples every third pixel across and down and stops at the first that differs from the top
    // left corner; an image of one flat colour never differs and fails.
    for (int y = 0; y < image.height() && !varied; y += 3) {
        for (int x = 0; x < image.width() && !varied; x += 3) {
            varied = image.pixel(x, y) != corner;
        }
    }
    EXPECT_TRUE(varied) << "blank rendering of " << name.toStdString();
    if (const QByteArray folder = qgetenv("KESTRO_RENDER_DIR"); !folder.isEmpty()) {
        image.save(QDir(QString::fromLocal8Bit(folder)).filePath(name + QStringLiteral(".png")));
    }
}

} // namespace kestro::testing
