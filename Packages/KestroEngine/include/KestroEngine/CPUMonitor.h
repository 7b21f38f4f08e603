#pragma once

#include "KestroEngine/CPULoadSample.h"
#include "KestroEngine/CPUTimeSnapshot.h"

#include <functional>
#include <mutex>
#include <optional>

namespace kestro {

// Turns consecutive snapshots of the processor counters into load readings. Safe to call from any thread.
class CPUMonitor {
public:
    // Takes a snapshot; none when the system counters cannot be read. Callable from any thread.
    using Source = std::function<std::optional<CPUTimeSnapshot>()>;

    // The system's counters: per-processor ticks from /proc/stat; the program's time from /proc/self/stat and that
    // of its running direct children (at most 256) from /proc/<pid>/stat.
    static std::optional<CPUTimeSnapshot> systemSource();
    // The load between two snapshots, over the processors both of them list.
    static CPULoadSample load(const CPUTimeSnapshot &previous, const CPUTimeSnapshot &current);

    explicit CPUMonitor(Source source);
    CPUMonitor(const CPUMonitor &) = delete;
    CPUMonitor &operator=(const CPUMonitor &) = delete;

    // The load since the last successful sample; none for the first one after creation or `reset()`, and none
    // when the source fails, which keeps the earlier snapshot.
    std::optional<CPULoadSample> sample();
    // Forgets the last snapshot, so that the next `sample()` starts a new interval.
    void reset();

private:
    const Source source_;
    std::mutex mutex_;
    std::optional<CPUTimeSnapshot> previous_;
};

} // namespace kestro
