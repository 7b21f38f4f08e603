#pragma once

#include <optional>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>

namespace kestro {

// Where a floating heads-up window (progress panel, toast) goes: centred 80 px above the bottom of the usable area of
// the screen under the pointer. A Wayland compositor does not let a program place its own windows, so there it sits
// centred at the bottom of the active window instead. All in Qt's top-left global coordinates.
struct HeadsUpPlacement {
    struct Screen {
        QRect geometry;
        // Without panels and docks.
        QRect availableGeometry;
    };

    bool isWayland = false;
    QPoint pointer;
    // In the system's screen order.
    std::vector<Screen> screens;
    std::optional<Screen> primaryScreen;
    std::optional<QRect> activeWindowFrame;

    // The desktop as it is now.
    static HeadsUpPlacement current();

    // The top-left corner for a window of `size`; `noScreenArea` stands in for the usable area when there is no screen
    // at all.
    QPoint origin(QSize size, QSize noScreenArea) const;
};

} // namespace kestro
