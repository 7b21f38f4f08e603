#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace kestro {

// Renders one window of the program into a PNG file the way a person would see it on screen. Main thread.
class SnapshotCapture {
public:
    SnapshotCapture() = delete;

    // How long the window is left to lay out, load and draw before it is rendered, in four steps.
    static constexpr std::chrono::milliseconds settleStep{250};
    static constexpr int settleSteps = 4;

    // Centres the window on the primary screen, shows it in front, lets it settle without blocking the main thread,
    // renders it to `path` (replacing a file there) and hides it again. True when the file was written; a window
    // that is gone by then gives false.
    static QCoro::Task<bool> snapshot(QWidget *window, QString path, std::chrono::milliseconds step = settleStep);

    // The top-level window's client area as PNG data; nothing when it cannot be drawn or encoded.
    static std::optional<QByteArray> renderDisplayCache(QWidget &view);
};

} // namespace kestro
