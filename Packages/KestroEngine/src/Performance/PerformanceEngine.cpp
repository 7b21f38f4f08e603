/*
 * Turns a performance mode and a workload into an execution plan, based on a hardware sample that
 * is kept for a limited time. Planning accepts the kept sample, while a downgrade discards it
 * first, so that the policy sees the machine's present state.
 */
#include "KestroEngine/PerformanceEngine.h"

#include "KestroCore/PerformancePolicy.h"
#include "KestroSupport/Log.h"
#include "Performance/HardwareSampling.h"

#include <fmt/format.h>

namespace kestro {

HardwareProfile PerformanceEngine::sampleHardware() {
    return kestro::sampleHardware(SystemProbe::standard());
}

PerformanceEngine &PerformanceEngine::shared() {
    // Built once, on the first call, even when several threads arrive together.
    static PerformanceEngine engine(&PerformanceEngine::sampleHardware);
    return engine;
}

PerformanceEngine::PerformanceEngine(Sampler sampler) : sampler_(std::move(sampler)) {}

// The sampler runs under the lock so that concurrent callers never sample twice within one lifetime; it only reads
// system files and never calls back into the engine.
HardwareProfile PerformanceEngine::hardware(Date now) {
    const std::scoped_lock lock(mutex_);
    return cachedOrFreshHardware(now);
}

// The caller must hold the mutex. A sample exactly as old as the lifetime is already taken anew.
HardwareProfile PerformanceEngine::cachedOrFreshHardware(Date now) {
    if (cached_ && now - cached_->at < sampleLifetime) {
        return cached_->profile;
    }
    cached_ = CachedSample{sampler_(), now};
    return cached_->profile;
}

ExecutionPlan PerformanceEngine::plan(PerformanceMode mode, const WorkloadProfile &workload) {
    const ExecutionPlan plan = PerformancePolicy::plan(mode, hardware(now()), workload);
    const auto threads = plan.encoderThreads();
    Log::job().info(fmt::format(
        "Execution plan: threads={} jobs={} io={}", threads ? std::to_string(*threads) : "default",
        plan.concurrentJobs(), plan.ioStrategy() == ExecutionPlan::IOStrategy::pipelined ? "pipelined" : "sequential"));
    return plan;
}

ExecutionPlan PerformanceEngine::downgrade(const ExecutionPlan &plan) {
    // Reset and new sample share one lock, so no other caller can refill the cache in between; the
    // lock is released before the policy runs.
    const HardwareProfile current = [this] {
        const std::scoped_lock lock(mutex_);
        cached_.reset();
        return cachedOrFreshHardware(now());
    }();
    return PerformancePolicy::downgrade(plan, current);
}

} // namespace kestro
