/*
 * Keeps one time of last life, which each method can renew, and measures silence against it using
 * only the times callers pass in.
 */
#include "StallWatch.h"

namespace kestro::worker {

void StallWatch::jobWaits(std::int64_t activity, Clock::time_point now) {
    lastActivity_ = activity;
    lastLife_ = now;
}

void StallWatch::bytesArrived(Clock::time_point now) {
    lastLife_ = now;
}

bool StallWatch::hasStalled(std::int64_t activity, bool jobPaused, Clock::time_point now) {
    // A pause restarts the whole limit, and counters that differ either way count as life.
    if (jobPaused || activity != lastActivity_) {
        lastActivity_ = activity;
        lastLife_ = now;
        return false;
    }
    // Silence exactly as long as the limit already counts as a stall.
    return now - lastLife_ >= limit_;
}

} // namespace kestro::worker
