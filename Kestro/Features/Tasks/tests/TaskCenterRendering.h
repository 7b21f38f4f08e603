/*
 * Fills a task history with jobs in differing states and sizes, so that one rendering shows a long
 * name, live figures, a failure text and ended rows together.
 */
#pragma once

#include <chrono>
#include <string>

#include "TaskCenterTestSupport.h"
#include "WindowRendering.h"

namespace kestro::testing {

// A handful of records in every state, with live figures for the running ones.
inline void addOneRecordInEveryState(TaskHistoryFixture &history) {
    using namespace std::chrono_literals;
    const auto running = history.add(TaskState::running(), "Holiday Photos 2025.zip", "09:00:00");
    // The two reports lie one second apart, so the job runs at 60 MB/s with 240 MB left, which is
    // about four seconds.
    history.report(running.id, 120'000'000, 180'000'000, 420'000'000);
    history.add(TaskState::running(), "Backup of the project folder with a very long name.7z", "09:01:00");
    const auto paused = history.add(TaskState::paused(), "installer.iso", "09:02:00");
    history.tasks.setProgress(paused.id, {.completedBytes = 800'000'000, .totalBytes = 2'400'000'000});
    history.add(TaskState::queued(), "logs.tar.gz", "09:03:00");
    auto finished = history.add(TaskState::finished(), "Report.pdf.zip", "08:00:00");
    JobResult written;
    written.bytesWritten = 5'300'000;
    history.tasks.finish(finished.id, TaskState::finished(), written);
    // The clock moves a minute before each further ending, so the ended records do not share one
    // moment.
    history.clock += 1min;
    const auto cancelled = history.add(TaskState::running(), "music.rar", "08:10:00");
    history.tasks.finish(cancelled.id, TaskState::cancelled());
    history.clock += 1min;
    const auto failed = history.add(TaskState::running(), "Archive.7z", "08:20:00");
    history.tasks.finish(failed.id, TaskState::failed("The disk is full."));
}

} // namespace kestro::testing
