#pragma once

#include <optional>

#include <QRect>
#include <QSize>

class QWidget;

namespace kestro {

// Places a widget in a window that always has the widget's ideal size: the window takes the content's size hint
// now and follows it afterwards, keeping its top-left corner, so that a section that opens grows the window
// downward. A content whose size policy expands both ways is a resizable one instead: it fills the window, which
// opens at the content's size hint and then has the size the user gives it. Main thread only.
class HostedContent {
public:
    HostedContent() = delete;

    // Makes `content` the window's only content (the window takes ownership). The first size is bounded by the
    // primary screen's available size, or 1440 by 900 when there is no screen.
    static void install(QWidget *content, QWidget *window);

    // The window geometry for new content size, or none when the window keeps its geometry: an empty size never
    // resizes, nor does the size it already has. The top-left corner stays.
    static std::optional<QRect> fittedGeometry(const QRect &geometry, const QSize &contentSize);
};

} // namespace kestro
