/*
 * Shows a widget, waits on the event loop, grabs it into PNG bytes in memory and only then opens
 * the target file. The coroutine is suspended between showing and grabbing, so other main-thread
 * work, even deletion of the widget, can happen meanwhile; the pointer is therefore guarded and
 * tested again after the wait.
 */
#include "App/Snapshots/SnapshotCapture.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTimer>

namespace kestro {
namespace {

void centreOnPrimaryScreen(QWidget &window) {
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

bool write(const QByteArray &data, const QString &path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size() && file.flush();
}

} // namespace

QCoro::Task<bool> SnapshotCapture::snapshot(QWidget *window, QString path, std::chrono::milliseconds step) {
    QPointer<QWidget> guarded = window;
    if (!guarded) {
        co_return false;
    }
    guarded->show();
    // Only a shown window knows the frame that the platform puts around it.
    centreOnPrimaryScreen(*guarded);
    guarded->raise();
    guarded->activateWindow();
    // With a step of 250 ms the four rounds take about a second, and each await hands control back
    // to the event loop so the window can paint.
    for (int i = 0; i < settleSteps; ++i) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(step);
        co_await timer;
    }
    if (!guarded) {
        co_return false;
    }
    const auto data = renderDisplayCache(*guarded->window());
    // When nothing was rendered, the short circuit skips write, so an older file at the path is
    // not truncated.
    const bool written = data && write(*data, path);
    guarded->hide();
    co_return written;
}

std::optional<QByteArray> SnapshotCapture::renderDisplayCache(QWidget &view) {
    const QPixmap pixmap = view.grab();
    if (pixmap.isNull()) {
        return std::nullopt;
    }
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly) || !pixmap.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return data;
}

} // namespace kestro
