#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "KestroEngine/ArchiveWorkerSettings.h"
#include "KestroEngine/JobControl.h"
#include "StallWatch.h"
#include "WorkerWire.h"

namespace kestro::worker {

// One run of the archive worker, seen from the job's thread as a stream of frames. The worker runs under the
// process runner on a thread of the session's own; the job's pause stops it. While the job waits for a frame, its
// cancel ends the worker within a tenth of a second, and so does the watchdog when the worker makes no progress
// (reads, writes or answers nothing) for the settings' stall limit of the job's waiting. Frames wait in a bounded
// queue, so a worker never runs far ahead of the job; the session's end ends the worker.
class WorkerSession {
public:
    struct Frame {
        FrameKind kind;
        std::vector<std::byte> payload;
    };

    // A worker that says it could not be confined has `failed`: the program found beforehand that it can be.
    enum class Ending { running, finished, cancelled, stalled, failed };

    WorkerSession(const Request &request, const ArchiveWorkerSettings &settings, JobControl::Context job);
    ~WorkerSession();
    WorkerSession(const WorkerSession &) = delete;
    WorkerSession &operator=(const WorkerSession &) = delete;

    // The next frame, waiting for it; nothing once the worker has ended and every frame has been taken.
    std::optional<Frame> next();
    // Why the worker ended, once `next` has returned nothing.
    Ending ending() const;
    // What the worker's ending says, for a log line.
    std::string endingDetail() const;

private:
    void runWorker(std::vector<std::byte> request, std::filesystem::path executable, std::vector<std::string> args,
                   std::map<std::string, std::string> environment);
    void receive(std::string_view chunk);
    void watch();
    std::int64_t workerActivity();

    ArchiveWorkerSettings settings_;
    JobControl::Context job_;
    std::stop_source stopper_;

    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    std::deque<Frame> frames_;
    std::size_t queuedBytes_ = 0;
    bool runnerDone_ = false;
    bool stalled_ = false;
    bool malformed_ = false;
    std::optional<int> exitCode_;
    std::string failure_;
    int activityFile_ = -1;          // the worker's /proc/<pid>/io
    std::int64_t lastActivity_ = -1; // its bytes read and written, as last read
    StallWatch stallWatch_;

    std::vector<std::byte> pending_; // bytes of a frame still incomplete
    std::jthread runner_;
};

} // namespace kestro::worker
