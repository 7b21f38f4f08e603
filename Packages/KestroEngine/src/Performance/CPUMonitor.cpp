#include "KestroEngine/CPUMonitor.h"

#include "Performance/ProcessorTimes.h"

#include <algorithm>
#include <chrono>

namespace kestro {

namespace {

// The kernel's iowait count, part of the idle ticks, can step backwards; unsigned subtraction would turn that into
// an enormous interval.
double ticksBetween(std::uint64_t previous, std::uint64_t current) {
    return current > previous ? static_cast<double>(current - previous) : 0.0;
}

} // namespace

std::optional<CPUTimeSnapshot> CPUMonitor::systemSource() {
    return readProcessorTimes(SystemProbe::standard(), now());
}

CPULoadSample CPUMonitor::load(const CPUTimeSnapshot &previous, const CPUTimeSnapshot &current) {
    const std::size_t cores = std::min(
        {previous.busyTicks.size(), previous.idleTicks.size(), current.busyTicks.size(), current.idleTicks.size()});
    std::vector<double> perCore;
    perCore.reserve(cores);
    for (std::size_t core = 0; core < cores; ++core) {
        const double busy = ticksBetween(previous.busyTicks[core], current.busyTicks[core]);
        const double idle = ticksBetween(previous.idleTicks[core], current.idleTicks[core]);
        const double total = busy + idle;
        perCore.push_back(total > 0 ? std::min(busy / total, 1.0) : 0.0);
    }

    const double interval = std::chrono::duration<double>(current.time - previous.time).count();
    const double rate = interval > 0 ? std::max((current.appSeconds - previous.appSeconds) / interval, 0.0) : 0.0;
    const double appCores = std::min(rate, std::max(1.0, static_cast<double>(cores)));
    return CPULoadSample{std::move(perCore), appCores, current.time};
}

CPUMonitor::CPUMonitor(Source source) : source_(std::move(source)) {}

// The source runs under the lock so that a reset between two samples always restarts the interval; it only reads
// system counters and never calls back into the monitor.
std::optional<CPULoadSample> CPUMonitor::sample() {
    const std::scoped_lock lock(mutex_);
    auto current = source_();
    if (!current) {
        return std::nullopt;
    }
    std::optional<CPULoadSample> reading;
    if (previous_) {
        reading = load(*previous_, *current);
    }
    previous_ = std::move(current);
    return reading;
}

void CPUMonitor::reset() {
    const std::scoped_lock lock(mutex_);
    previous_.reset();
}

} // namespace kestro
