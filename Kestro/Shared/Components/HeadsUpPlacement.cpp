/*
 * Takes a snapshot of the desktop and works out from it where a floating window's top-left corner
 * goes; the choice reads only the snapshot's fields and asks Qt nothing more.
 */
#include "Shared/Components/HeadsUpPlacement.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kestro {
namespace {

constexpr int bottomOffset = 80;

HeadsUpPlacement::Screen describe(const QScreen &screen) {
    return {screen.geometry(), screen.availableGeometry()};
}

// For a 400 by 100 window in a 1920 by 1040 area at (0, 0), x is 960 - 200 = 760 and y is 1040 -
// 80 - 100 = 860. Nothing is clamped.
QPoint bottomCentre(const QRect &area, QSize size) {
    const int x = area.x() + area.width() / 2 - size.width() / 2;
    const int y = area.y() + area.height() - bottomOffset - size.height();
    return {x, y};
}

} // namespace

HeadsUpPlacement HeadsUpPlacement::current() {
    HeadsUpPlacement placement;
    placement.isWayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    placement.pointer = QCursor::pos();
    for (const QScreen *screen : QGuiApplication::screens()) {
        placement.screens.push_back(describe(*screen));
    }
    if (const QScreen *primary = QGuiApplication::primaryScreen()) {
        placement.primaryScreen = describe(*primary);
    }
    if (const QWidget *window = QApplication::activeWindow()) {
        placement.activeWindowFrame = window->frameGeometry();
    }
    return placement;
}

QPoint HeadsUpPlacement::origin(QSize size, QSize noScreenArea) const {
    // Without an active window, Wayland falls through to the screen rules below.
    if (isWayland && activeWindowFrame) {
        return bottomCentre(*activeWindowFrame, size);
    }
    // The pixel under the pointer decides, so a pointer on the seam between two screens belongs to exactly one.
    for (const Screen &screen : screens) {
        // The full geometry is tested, so a pointer over a panel or dock still finds its screen.
        if (screen.geometry.contains(pointer)) {
            return bottomCentre(screen.availableGeometry, size);
        }
    }
    if (primaryScreen) {
        return bottomCentre(primaryScreen->availableGeometry, size);
    }
    return bottomCentre(QRect(QPoint(0, 0), noScreenArea), size);
}

} // namespace kestro
