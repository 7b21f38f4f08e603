/*
 * Checks how the environment turns the stored performance mode, the machine and the workload into
 * the job queue's concurrency limit. Expected limits are computed by calling the policy with the
 * harness's machine, so no job counts are written down except the single job under pressure. Plans
 * arrive asynchronously: tests wait in the event loop until the limit changes or the answer comes.
 */
#include <QTest>
#include <gtest/gtest.h>

#include "EnvironmentHarness.h"
#include "KestroCore/PerformancePolicy.h"
#include "Services/Jobs/JobCoordinator.h"
#include "Services/Jobs/JobQueue.h"
#include "Services/Stores/SettingsStore.h"

namespace kestro {
namespace {

using testing::EnvironmentHarness;

// Repeats the environment's calculation for the nominal workload, so a change in the policy moves
// expectation and result together.
std::int64_t plannedJobs(PerformanceMode mode) {
    return PerformancePolicy::plan(mode, EnvironmentHarness::machine(), AppEnvironment::nominalWorkload())
        .concurrentJobs();
}

// Settings are replaced as a whole, so the current ones are copied and one field changed; the
// others keep their values.
void setMode(AppEnvironment &environment, PerformanceMode mode) {
    auto settings = environment.settings().settings();
    settings.performanceMode = mode;
    environment.settings().setSettings(settings);
}

TEST(PerformancePlan, NominalWorkloadCountsAsLargeSoAutomaticPlansAsMaximum) {
    ASSERT_GT(plannedJobs(PerformanceMode::maximum), plannedJobs(PerformanceMode::efficient))
        << "the machine must tell the modes apart";
    EnvironmentHarness harness;
    const auto environment = harness.make();
    // Read before the event loop runs: the queue starts with one job until the first plan arrives.
    EXPECT_EQ(environment->queue().concurrencyLimit(), 1);
    const auto expected = static_cast<int>(plannedJobs(PerformanceMode::maximum));
    EXPECT_TRUE(QTest::qWaitFor([&] { return environment->queue().concurrencyLimit() == expected; }, 30000));
}

TEST(PerformancePlan, EachRecordedJobStartPlansAgainWithTheStoredMode) {
    EnvironmentHarness harness;
    const auto environment = harness.make();
    auto &queue = environment->queue();
    const auto maximum = static_cast<int>(plannedJobs(PerformanceMode::maximum));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.concurrencyLimit() == maximum; }, 30000));

    setMode(*environment, PerformanceMode::efficient);
    EXPECT_EQ(queue.concurrencyLimit(), maximum) << "a new mode waits for the next job start";
    // Reports a start without running a job, which is enough to set off a new plan.
    environment->jobs().taskStarted();
    const auto efficient = static_cast<int>(plannedJobs(PerformanceMode::efficient));
    EXPECT_TRUE(QTest::qWaitFor([&] { return queue.concurrencyLimit() == efficient; }, 30000));
}

// A large machine that runs hot plans one job at a time even in the maximum mode, which would otherwise run many.
TEST(PerformancePlan, MachineUnderPressureStillRunsOneJob) {
    ASSERT_GT(plannedJobs(PerformanceMode::maximum), 1);
    EnvironmentHarness harness;
    // Has to come before make(), which copies the profile into the performance engine.
    harness.hardware = HardwareProfile(16, 8, 8, 32LL << 30, false, HardwareProfile::ThermalPressure::critical);
    const auto environment = harness.make();
    setMode(*environment, PerformanceMode::maximum);
    auto &queue = environment->queue();
    // A marker value that the plan does not give here, so any change proves that a plan was
    // applied.
    const int unplanned = 5;
    queue.setConcurrencyLimit(unplanned);
    environment->applyPerformancePlan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.concurrencyLimit() != unplanned; }, 30000));
    // Lets a plan still under way, such as the one from start-up, land before the final reading.
    QTest::qWait(100);
    EXPECT_EQ(queue.concurrencyLimit(), 1);
}

TEST(PerformancePlan, EachJobIsPlannedForItsOwnWorkload) {
    EnvironmentHarness harness;
    const auto environment = harness.make();
    setMode(*environment, PerformanceMode::balanced);
    // Three entries of 4096 bytes in all, in contrast to the nominal workload, which counts as
    // large.
    const WorkloadProfile small{.kind = WorkloadProfile::Kind::create, .entryCount = 3, .totalBytes = 4096};
    std::optional<ExecutionPlan> plan;
    auto planning = environment->jobs().executionPlan(small);
    QCoro::connect(std::move(planning), environment.get(), [&](ExecutionPlan answer) { plan = answer; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return plan.has_value(); }, 30000));
    EXPECT_EQ(
        plan->concurrentJobs(),
        PerformancePolicy::plan(PerformanceMode::balanced, EnvironmentHarness::machine(), small).concurrentJobs());
}

} // namespace
} // namespace kestro
