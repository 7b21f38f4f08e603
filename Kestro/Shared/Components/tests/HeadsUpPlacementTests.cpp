/*
 * Checks where HeadsUpPlacement::origin puts a window of a given size, using a table of pointer
 * positions, screen layouts and the Wayland flag. The expected points share one pattern: the
 * window is centred horizontally on the chosen area, and its bottom edge lies 80 px above the
 * bottom of that area. A two-screen layout feeds the table, and one row leaves the screen list
 * empty.
 */
#include <optional>

#include <gtest/gtest.h>

#include "Shared/Components/HeadsUpPlacement.h"

namespace kestro {
namespace {

// Two screens side by side; the right one is lower and has a panel along its bottom.
HeadsUpPlacement twoScreens(QPoint pointer) {
    HeadsUpPlacement placement;
    placement.pointer = pointer;
    placement.screens = {{QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)},
                         {QRect(1920, 200, 1280, 1024), QRect(1920, 200, 1280, 984)}};
    placement.primaryScreen = placement.screens.front();
    return placement;
}

TEST(HeadsUpPlacement, CentresOnTheUsableAreaOfTheScreenUnderThePointer) {
    const QSize size(436, 120);
    const QSize noScreen(1440, 900);
    struct Case {
        const char *name;
        HeadsUpPlacement placement;
        QPoint expected;
    };
    HeadsUpPlacement noScreens;
    HeadsUpPlacement wayland = twoScreens(QPoint(2500, 600));
    wayland.isWayland = true;
    wayland.activeWindowFrame = QRect(100, 100, 800, 600);
    // Same pointer but no active window frame, so the screen under the pointer decides again.
    HeadsUpPlacement waylandWithoutWindow = twoScreens(QPoint(2500, 600));
    waylandWithoutWindow.isWayland = true;
    // On the second screen the usable area runs from x 1920 over 1280 px, so its centre is 2560,
    // and it ends at y 200 + 984 = 1184. A window of 436 x 120 therefore starts at (2342, 984).
    const Case cases[] = {
        {"first screen", twoScreens(QPoint(10, 10)), QPoint(960 - 218, 1080 - 80 - 120)},
        {"second screen", twoScreens(QPoint(2500, 600)), QPoint(2560 - 218, 1184 - 80 - 120)},
        {"left edge of the second screen", twoScreens(QPoint(1920, 200)), QPoint(2560 - 218, 1184 - 80 - 120)},
        {"last pixel of the first screen", twoScreens(QPoint(1919, 1079)), QPoint(960 - 218, 1080 - 80 - 120)},
        {"outside every screen: the primary", twoScreens(QPoint(2500, 50)), QPoint(960 - 218, 1080 - 80 - 120)},
        {"no screen at all", noScreens, QPoint(720 - 218, 900 - 80 - 120)},
        {"wayland: the active window", wayland, QPoint(500 - 218, 700 - 80 - 120)},
        {"wayland without a window", waylandWithoutWindow, QPoint(2560 - 218, 1184 - 80 - 120)},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(testCase.placement.origin(size, noScreen), testCase.expected) << testCase.name;
    }
}

} // namespace
} // namespace kestro
