#pragma once

#include "KestroSupport/Date.h"

#include <cstdint>
#include <vector>

namespace kestro {

// Raw processor counters at one moment; two of them give a load reading.
struct CPUTimeSnapshot {
    // Per processor, ticks spent running code since boot.
    std::vector<std::uint64_t> busyTicks;
    // Per processor, ticks spent idle since boot.
    std::vector<std::uint64_t> idleTicks;
    // User + system processor time used so far by the program and its running direct child processes.
    double appSeconds = 0;
    Date time{};

    friend bool operator==(const CPUTimeSnapshot &, const CPUTimeSnapshot &) = default;
};

} // namespace kestro
