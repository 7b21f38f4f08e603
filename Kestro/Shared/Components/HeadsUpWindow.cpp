/*
 * Gives widgets the flags and attributes of a floating window, and builds a ready-sized panel
 * around given content.
 */
#include "Shared/Components/HeadsUpWindow.h"

#include <QWidget>

#include "Shared/Components/WindowDraggableHostingView.h"

namespace kestro {

void makeHeadsUpWindow(QWidget &window) {
    // Replaces all window flags set earlier, and Qt hides a widget that is already shown.
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setFocusPolicy(Qt::NoFocus);
}

std::unique_ptr<WindowDraggableHostingView> makeHeadsUpPanel(QWidget *content) {
    auto panel = std::make_unique<WindowDraggableHostingView>(content);
    makeHeadsUpWindow(*panel);
    panel->adjustSize();
    return panel;
}

} // namespace kestro
