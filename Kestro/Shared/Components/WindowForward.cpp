/*
 * Brings a window to the front through one replaceable handler for the whole program, or with
 * plain widget calls when none is set.
 */
#include "Shared/Components/WindowForward.h"

#include <utility>

#include <QWidget>

#include "Base/Concurrency/MainThread.h"

namespace kestro {
namespace {

WindowForward::Handler &replacement() {
    static WindowForward::Handler handler;
    return handler;
}

} // namespace

void WindowForward::bringForward(QWidget &window) {
    KESTRO_ASSERT_MAIN_THREAD();
    if (const auto &handler = replacement()) {
        handler(window);
        return;
    }
    window.show();
    // Clears only the minimised flag, so a maximised window comes back maximised.
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.raise();
    window.activateWindow();
}

WindowForward::Handler WindowForward::replace(Handler handler) {
    KESTRO_ASSERT_MAIN_THREAD();
    return std::exchange(replacement(), std::move(handler));
}

} // namespace kestro
