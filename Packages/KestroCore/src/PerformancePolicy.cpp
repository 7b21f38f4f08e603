/*
 * Decides how many threads, jobs and entries an archive operation may use, and words the reason
 * for the user. plan first settles the effective mode, then derives the limits from it, and last
 * picks the rationale that fits. downgrade tightens an existing plan when the hardware comes under
 * pressure, using the same thread budget as the efficient mode. Two further helpers answer whether
 * a zip is dominated by one entry and whether a format gains from threads.
 */
#include "KestroCore/PerformancePolicy.h"

#include "KestroCore/L10n.h"

#include <algorithm>

namespace kestro::PerformancePolicy {
namespace {

using IOStrategy = ExecutionPlan::IOStrategy;

// The thread budget of the efficient mode, which is also the cap under pressure.
std::int64_t efficientThreads(const HardwareProfile &hardware) {
    // Without efficiency cores the budget is at most 2 threads, or 1 on a single-core machine.
    return hardware.efficiencyCores() > 0 ? hardware.efficiencyCores()
                                          : std::min<std::int64_t>(hardware.logicalCores(), 2);
}

std::int64_t maximumJobs(std::int64_t logicalCores) {
    if (logicalCores < 2) {
        return 1;
    }
    // Gives 3 jobs for 6 cores and 4 for 8 or more. The case above covers a count below 2, where
    // halving would give 0 jobs.
    return logicalCores < 8 ? logicalCores / 2 : 4;
}

std::string modeTitle(PerformanceMode mode) {
    return L10n::string(titleKey(mode));
}

std::string pressureRationale() {
    return L10n::format("perf.rationale.pressure", {modeTitle(PerformanceMode::efficient)});
}

// Reading a solid archive decodes one stream, so neither encoder threads nor parallel entries apply.
bool isSolidRead(const WorkloadProfile &workload) {
    return workload.isSolid && workload.kind != WorkloadProfile::Kind::create;
}

struct Parallelism {
    std::int64_t threads;
    std::int64_t jobs;
    std::int64_t entries;
    IOStrategy ioStrategy;
};

Parallelism parallelism(PerformanceMode effective, const HardwareProfile &hardware, const WorkloadProfile &workload) {
    // A solid archive is one stream, so its entries cannot be worked on side by side, even while it is created.
    const std::int64_t entries = workload.isSolid ? 1 : 2;
    switch (effective) {
    case PerformanceMode::balanced:
        // Jobs here stop at 2 and need 4 logical cores; a machine with 3 runs one job.
        return {hardware.performanceCores(), hardware.logicalCores() >= 4 ? 2 : 1, entries, IOStrategy::pipelined};
    case PerformanceMode::maximum:
        return {hardware.logicalCores(), maximumJobs(hardware.logicalCores()), entries, IOStrategy::pipelined};
    case PerformanceMode::efficient:
    case PerformanceMode::automatic: // never effective; the gentlest limits if it were
        break;
    }
    return {efficientThreads(hardware), 1, 1, IOStrategy::sequential};
}

} // namespace

PerformanceMode effectiveMode(PerformanceMode mode, const HardwareProfile &hardware, const WorkloadProfile &workload) {
    // Pressure comes before the user's choice, so even an explicit maximum is lowered.
    if (hardware.isUnderPressure()) {
        return PerformanceMode::efficient;
    }
    if (mode != PerformanceMode::automatic) {
        return mode;
    }
    // Reached only for automatic, so the result is always a concrete mode.
    return workload.isLarge() ? PerformanceMode::maximum : PerformanceMode::balanced;
}

ExecutionPlan plan(PerformanceMode mode, const HardwareProfile &hardware, const WorkloadProfile &workload) {
    const auto effective = effectiveMode(mode, hardware, workload);
    const auto limits = parallelism(effective, hardware, workload);
    const bool solidRead = isSolidRead(workload);

    std::string rationale;
    // The order of these branches matters. Pressure is named only when it changed what was asked
    // for: a user who chose the efficient mode gets one of the ordinary reasons instead.
    if (hardware.isUnderPressure() && mode != PerformanceMode::efficient) {
        rationale = pressureRationale();
    } else if (solidRead) {
        rationale = L10n::format("perf.rationale.solid", {modeTitle(effective)});
    } else if (workload.algorithmSupportsThreads || workload.kind == WorkloadProfile::Kind::create) {
        rationale = L10n::format("perf.rationale.threads", {modeTitle(effective), limits.threads, limits.jobs});
    } else {
        rationale = L10n::format("perf.rationale.pipeline", {modeTitle(effective), limits.jobs});
    }

    // A solid read carries no thread count at all, rather than 1; downgrade keeps that absence.
    return ExecutionPlan(solidRead ? std::nullopt : std::optional(limits.threads), limits.jobs, limits.entries,
                         limits.ioStrategy, std::move(rationale));
}

ExecutionPlan downgrade(const ExecutionPlan &plan, const HardwareProfile &hardware) {
    if (!hardware.isUnderPressure()) {
        return plan;
    }
    auto threads = plan.encoderThreads();
    // The limit can only fall: with a budget of 4, a plan for 8 threads drops to 4 and one for 2
    // keeps 2.
    if (threads) {
        threads = std::min(*threads, efficientThreads(hardware));
    }
    // Jobs and entries fall to 1 whatever the plan held, and its rationale is replaced by the one
    // for pressure.
    return ExecutionPlan(threads, 1, 1, IOStrategy::sequential, pressureRationale());
}

bool isSingleStreamZip(ArchiveFormat format, std::optional<CompressionAlgorithm> algorithm, std::int64_t totalBytes,
                       std::int64_t largestBytes) {
    // No algorithm given counts as deflate.
    const bool deflateFamily =
        !algorithm || algorithm == CompressionAlgorithm::deflate || algorithm == CompressionAlgorithm::deflate64;
    if (format != ArchiveFormat::zip || !deflateFamily || totalBytes < singleStreamHintBytes || largestBytes <= 0) {
        return false;
    }
    // largest * 10 >= total * 7, written as largest >= ceil(total * 7 / 10) so that no byte count can overflow.
    const std::int64_t seventyPercent = totalBytes / 10 * 7 + (totalBytes % 10 * 7 + 9) / 10;
    // The threshold is rounded up: for a total of 1005 it is 700 + 4 = 704, where the exact share
    // is 703.5.
    return largestBytes >= seventyPercent;
}

bool algorithmSupportsThreads(std::optional<ArchiveFormat> format) {
    if (!format) {
        return false;
    }
    switch (*format) {
    case ArchiveFormat::sevenZip:
    case ArchiveFormat::tarXz:
    case ArchiveFormat::tarZstd:
    case ArchiveFormat::xz:
    case ArchiveFormat::zstd:
        return true;
    // A format added later counts as single-threaded until it is listed above.
    default:
        return false;
    }
}

} // namespace kestro::PerformancePolicy
