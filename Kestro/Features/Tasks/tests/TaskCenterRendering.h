#pragma once

#include <chrono>
#include <string>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QStyleFactory>

#include "TaskCenterTestSupport.h"

namespace kestro::testing {

enum class Appearance { light, dark };

// Draws in light or dark for the scope's lifetime, on the Fusion style so that both palettes look native.
class AppearanceScope {
public:
    explicit AppearanceScope(Appearance appearance) : saved_(QApplication::palette()) {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(appearance == Appearance::dark ? darkPalette()
                                                                : QApplication::style()->standardPalette());
    }
    ~AppearanceScope() { QApplication::setPalette(saved_); }
    AppearanceScope(const AppearanceScope &) = delete;
    AppearanceScope &operator=(const AppearanceScope &) = delete;

private:
    static QPalette darkPalette() {
        QPalette palette;
        const QColor window(0x2d, 0x2d, 0x2d), base(0x1e, 0x1e, 0x1e), text(0xee, 0xee, 0xee);
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Button, window);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
        palette.setColor(QPalette::HighlightedText, Qt::white);
        palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x7a, 0x7a, 0x7a));
        palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7a, 0x7a, 0x7a));
        palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x7a, 0x7a, 0x7a));
        return palette;
    }
    QPalette saved_;
};

// True when every pixel has one colour: nothing was drawn.
inline bool isFlat(const QImage &image) {
    const auto first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

// Keeps the picture for a person to look at when KESTRO_RENDER_DIR names a folder.
inline void saveRendering(const QImage &image, const std::string &name) {
    const auto folder = qEnvironmentVariable("KESTRO_RENDER_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(QString::fromStdString(name) + ".png"));
    }
}

// A handful of records in every state, with live figures for the running ones.
inline void addOneRecordInEveryState(TaskHistoryFixture &history) {
    using namespace std::chrono_literals;
    const auto running = history.add(TaskState::running(), "Holiday Photos 2025.zip", "09:00:00");
    history.report(running.id, 120'000'000, 180'000'000, 420'000'000);
    history.add(TaskState::running(), "Backup of the project folder with a very long name.7z", "09:01:00");
    const auto paused = history.add(TaskState::paused(), "installer.iso", "09:02:00");
    history.tasks.setProgress(paused.id, {.completedBytes = 800'000'000, .totalBytes = 2'400'000'000});
    history.add(TaskState::queued(), "logs.tar.gz", "09:03:00");
    auto finished = history.add(TaskState::finished(), "Report.pdf.zip", "08:00:00");
    JobResult written;
    written.bytesWritten = 5'300'000;
    history.tasks.finish(finished.id, TaskState::finished(), written);
    history.clock += 1min;
    const auto cancelled = history.add(TaskState::running(), "music.rar", "08:10:00");
    history.tasks.finish(cancelled.id, TaskState::cancelled());
    history.clock += 1min;
    const auto failed = history.add(TaskState::running(), "Archive.7z", "08:20:00");
    history.tasks.finish(failed.id, TaskState::failed("The disk is full."));
}

} // namespace kestro::testing
