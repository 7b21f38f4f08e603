#pragma once

#include <chrono>
#include <cstdint>

namespace kestro::worker {

// Decides when the archive worker has stalled. Only the time that the job spends waiting for the worker counts, so
// neither the job's own work between two frames nor a pause is held against it; and the worker shows life both by
// the bytes of a frame reaching the engine (a long frame moves its counters only once written whole) and by its own
// counters of bytes read and written. A worker that shows none for the limit while the job waits has stalled.
class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit StallWatch(std::chrono::milliseconds limit) : limit_(limit) {}

    // The job begins to wait for the worker's next frame; `activity` is the worker's counters at that moment.
    void jobWaits(std::int64_t activity, Clock::time_point now);
    // Bytes from the worker reached the engine.
    void bytesArrived(Clock::time_point now);
    // A check while the job waits: whether the worker, its counters now at `activity`, has stalled. A paused job
    // has stopped the worker itself.
    bool hasStalled(std::int64_t activity, bool jobPaused, Clock::time_point now);

private:
    std::chrono::milliseconds limit_;
    std::int64_t lastActivity_ = -1;
    Clock::time_point lastLife_;
};

} // namespace kestro::worker
