#pragma once

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace kestro::testing {

// Checks that a shown prompt stands free, as `PromptParent` shows one: no parent window, kept above other windows,
// centred in the usable area of the screen under the pointer.
inline void expectFreeStanding(const QWidget &prompt) {
    EXPECT_TRUE(prompt.isVisible());
    EXPECT_EQ(prompt.parentWidget(), nullptr);
    EXPECT_TRUE(prompt.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    ASSERT_NE(screen, nullptr);
    // The window frame, which exists only once the prompt is shown, may shift it by a few pixels.
    EXPECT_LE((prompt.frameGeometry().center() - screen->availableGeometry().center()).manhattanLength(), 8)
        << "centred on the pointer's screen";
}

// A window shown and then minimised, or never shown: either way not on screen.
enum class OffScreenWindow { minimised, hidden };

inline void putOffScreen(QWidget &window, OffScreenWindow how) {
    window.resize(400, 300);
    if (how == OffScreenWindow::minimised) {
        window.show();
        window.showMinimized();
    }
}

} // namespace kestro::testing
