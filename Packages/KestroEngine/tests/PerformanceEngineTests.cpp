/*
 * Checks how the engine caches hardware samples and turns them into execution plans. A scripted
 * sampler replaces the real machine, so its call count shows whether a request was answered from
 * the cache or by a fresh sample. Planning logs one line, while a downgrade takes a new sample,
 * keeps it for later requests and stays silent.
 */
#include "KestroEngine/PerformanceEngine.h"

#include "KestroSupport/Log.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace std::chrono_literals;

HardwareProfile machine(std::int64_t logicalCores, bool lowPower = false) {
    // The 8 is widened before the shift, as 8 << 30 does not fit a 32-bit int.
    return HardwareProfile(logicalCores, logicalCores, 0, std::int64_t{8} << 30, lowPower,
                           HardwareProfile::ThermalPressure::nominal);
}

// Hands out the given profiles in turn, repeating the last one, and counts the calls.
struct ScriptedSampler {
    std::vector<HardwareProfile> profiles;
    int calls = 0;

    PerformanceEngine::Sampler function() {
        // The index is read before the count rises, so the first call gives profile 0. The list
        // must not be empty, or at() throws. The function holds a pointer to this sampler, which
        // therefore has to outlive the engine and stay in place.
        return [this] { return profiles.at(std::min<std::size_t>(calls++, profiles.size() - 1)); };
    }
};

const Date start = Date{} + 1'000'000s;

TEST(PerformanceEngine, KeepsASampleForLessThanThirtySeconds) {
    struct Case {
        const char *name;
        Date::duration later;
        int expectedCalls;
        std::int64_t expectedCores;
    };
    // The limit is exclusive: a sample aged exactly 30 seconds is replaced. A time before the
    // sample, as after a clock set back, keeps it.
    for (const Case &c : {Case{"29.9 seconds later", 29'900ms, 1, 4}, Case{"30 seconds later", 30s, 2, 8},
                          Case{"before the sample", -5s, 1, 4}}) {
        SCOPED_TRACE(c.name);
        ScriptedSampler sampler{{machine(4), machine(8)}};
        PerformanceEngine engine(sampler.function());
        EXPECT_EQ(engine.hardware(start).logicalCores(), 4);
        EXPECT_EQ(engine.hardware(start + c.later).logicalCores(), c.expectedCores);
        EXPECT_EQ(sampler.calls, c.expectedCalls);
    }
}

TEST(PerformanceEngine, RenewedSampleStartsANewLifetime) {
    ScriptedSampler sampler{{machine(4), machine(8), machine(16)}};
    PerformanceEngine engine(sampler.function());
    engine.hardware(start);
    engine.hardware(start + 30s);
    // 59 s is 29 s after the renewal but 59 s after the first sample. A lifetime still counted
    // from the first would fetch the 16-core profile.
    EXPECT_EQ(engine.hardware(start + 59s).logicalCores(), 8);
    EXPECT_EQ(sampler.calls, 2);
}

TEST(PerformanceEngine, PlansOnTheCurrentHardwareAndLogsThePlan) {
    struct Case {
        PerformanceMode mode;
        bool solid;
        std::string expectedLine;
    };
    const std::vector<Case> cases{
        {PerformanceMode::maximum, true, "Execution plan: threads=default jobs=4 io=pipelined"},
        {PerformanceMode::efficient, false, "Execution plan: threads=2 jobs=1 io=sequential"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expectedLine);
        ScriptedSampler sampler{{machine(8)}};
        PerformanceEngine engine(sampler.function());
        ScopedLogCapture capture;
        const WorkloadProfile workload{
            .kind = WorkloadProfile::Kind::extract, .entryCount = 10, .totalBytes = 1 << 20, .isSolid = c.solid};
        const ExecutionPlan plan = engine.plan(c.mode, workload);
        // An absent thread count is what the log line prints as "default".
        EXPECT_EQ(plan.encoderThreads().has_value(), !c.solid);
        ASSERT_EQ(capture.sink().records().size(), 1u);
        const LogRecord record = capture.sink().records().front();
        EXPECT_EQ(record.message, c.expectedLine);
        EXPECT_EQ(record.category, LogCategory::job);
        EXPECT_EQ(record.level, LogLevel::info);
    }
}

TEST(PerformanceEngine, DowngradeResamplesWithinTheLifetimeAndLogsNothing) {
    ScriptedSampler sampler{{machine(8), machine(8, true)}};
    PerformanceEngine engine(sampler.function());
    const WorkloadProfile workload{.kind = WorkloadProfile::Kind::create, .entryCount = 10, .totalBytes = 1 << 20};
    const ExecutionPlan plan = engine.plan(PerformanceMode::maximum, workload);
    ASSERT_EQ(plan.concurrentJobs(), 4);

    ScopedLogCapture capture;
    const ExecutionPlan downgraded = engine.downgrade(plan);
    EXPECT_EQ(sampler.calls, 2);
    EXPECT_EQ(downgraded.encoderThreads(), 2);
    EXPECT_EQ(downgraded.concurrentJobs(), 1);
    EXPECT_EQ(downgraded.ioStrategy(), ExecutionPlan::IOStrategy::sequential);
    EXPECT_TRUE(capture.sink().records().empty());
    // No third call follows, so the downgrade stored its low-power sample in the cache.
    EXPECT_TRUE(engine.hardware(now()).isLowPowerMode());
    EXPECT_EQ(sampler.calls, 2);
}

} // namespace
} // namespace kestro
