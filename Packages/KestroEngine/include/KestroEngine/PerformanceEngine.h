#pragma once

#include "KestroCore/ExecutionPlan.h"
#include "KestroCore/HardwareProfile.h"
#include "KestroCore/PerformanceMode.h"
#include "KestroCore/WorkloadProfile.h"
#include "KestroSupport/Date.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace kestro {

// The one place that looks at the machine: samples the hardware, keeps the sample for `sampleLifetime` and turns a
// performance mode and a workload into an execution plan. Safe to call from any thread.
class PerformanceEngine {
public:
    // Takes a fresh hardware sample; callable from any thread.
    using Sampler = std::function<HardwareProfile()>;

    static constexpr std::chrono::seconds sampleLifetime{30};

    // The system sampler: processors and memory from sysconf, hybrid clusters from /sys where the kernel shows them.
    static HardwareProfile sampleHardware();
    // The process-wide engine, created on first use with `sampleHardware`.
    static PerformanceEngine &shared();

    explicit PerformanceEngine(Sampler sampler);
    PerformanceEngine(const PerformanceEngine &) = delete;
    PerformanceEngine &operator=(const PerformanceEngine &) = delete;

    // The cached sample while it is younger than `sampleLifetime` at `now` (a `now` before the sample counts as
    // younger), otherwise a fresh one that replaces it.
    HardwareProfile hardware(Date now);
    // Plans the workload on the current hardware and logs the plan.
    ExecutionPlan plan(PerformanceMode mode, const WorkloadProfile &workload);
    // Resamples the hardware whatever the cache holds and scales the plan back if the machine is under pressure.
    ExecutionPlan downgrade(const ExecutionPlan &plan);

private:
    struct CachedSample {
        HardwareProfile profile;
        Date at;
    };

    // Needs `mutex_` held.
    HardwareProfile cachedOrFreshHardware(Date now);

    const Sampler sampler_;
    std::mutex mutex_;
    std::optional<CachedSample> cached_;
};

} // namespace kestro
