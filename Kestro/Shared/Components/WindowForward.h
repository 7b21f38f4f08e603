#pragma once

#include <functional>

class QWidget;

namespace kestro {

// The one way a window of ours comes to the front, new or already open: the program's top puts in the desktop's
// activation, which presents the token of the request being served. Without it the window is shown, restored and
// raised. Main thread only.
class WindowForward {
public:
    using Handler = std::function<void(QWidget &window)>;

    WindowForward() = delete;

    static void bringForward(QWidget &window);
    // Replaces the way; an empty handler restores the plain one. Returns the previous replacement.
    static Handler replace(Handler handler);
};

} // namespace kestro
