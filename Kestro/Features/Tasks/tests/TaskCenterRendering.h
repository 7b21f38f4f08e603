#pragma once

#include <chrono>
#include <string>

#include <QDir>
#include <QImage>

#include "Shared/DesignSystem/Appearance.h"
#include "TaskCenterTestSupport.h"

namespace kestro::testing {

// Draws in the given scheme for the scope's lifetime and returns to light afterwards.
class AppearanceScope {
public:
    explicit AppearanceScope(AppearanceMode mode) { Appearance::shared().setMode(mode); }
    ~AppearanceScope() { Appearance::shared().setMode(AppearanceMode::light); }
    AppearanceScope(const AppearanceScope &) = delete;
    AppearanceScope &operator=(const AppearanceScope &) = delete;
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
