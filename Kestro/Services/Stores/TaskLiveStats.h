#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "KestroCore/JobProgress.h"

namespace kestro {

// The live figures of a running job, kept in memory only.
struct TaskLiveStats {
    struct Sample {
        // From a monotonic clock: a change of the wall clock must not distort the speed.
        std::chrono::steady_clock::time_point time;
        std::int64_t completedBytes = 0;
        bool operator==(const Sample &) const = default;
    };

    JobProgress progress;
    // Never negative; 0 until the first speed sample.
    double speedBytesPerSecond = 0;
    // Seconds left, never negative; none until it can be estimated.
    std::optional<double> remaining = std::nullopt;
    std::optional<Sample> lastSample = std::nullopt;

    bool operator==(const TaskLiveStats &) const = default;
};

} // namespace kestro
