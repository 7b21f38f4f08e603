#pragma once

#include "KestroEngine/CPUTimeSnapshot.h"
#include "Performance/SystemProbe.h"

#include <optional>

namespace kestro {

// Reads the processor counters through the probe; none when /proc/stat cannot be read, lists no processor or holds
// a malformed processor line. Per processor, busy ticks are user + nice + system + irq + softirq and idle ticks
// idle + iowait. The program's time is its own user + system time plus that of the running children of each of its
// threads, at most 256.
std::optional<CPUTimeSnapshot> readProcessorTimes(const SystemProbe &probe, Date time);

} // namespace kestro
