/*
 * Checks how cumulative processor counters become load figures. Snapshots of busy ticks, idle
 * ticks and the program's processor seconds are compared in pairs, first directly and then through
 * a monitor that keeps the last good snapshot as its baseline. The parser that builds such
 * snapshots is fed made-up proc files, so its sums can be worked out by hand. One last test reads
 * the real machine, where only ranges can be checked.
 */
#include "KestroEngine/CPUMonitor.h"

#include "FakeSystemProbe.h"
#include "Performance/ProcessorTimes.h"

#include <gtest/gtest.h>

#include <ctime>
#include <deque>

namespace kestro {
namespace {

using namespace std::chrono_literals;

const Date start = Date{} + 1'000'000s;

CPUTimeSnapshot snapshot(std::vector<std::uint64_t> busy, std::vector<std::uint64_t> idle, double appSeconds,
                         Date::duration offset) {
    return CPUTimeSnapshot{std::move(busy), std::move(idle), appSeconds, start + offset};
}

TEST(CPULoad, ComparesTwoSnapshots) {
    struct Case {
        const char *name;
        CPUTimeSnapshot previous;
        CPUTimeSnapshot current;
        std::vector<double> perCore;
        double appCores;
    };
    // A core's load is its busy ticks over busy plus idle ticks since the previous snapshot: 50 /
    // (50 + 50) = 0.5 for the first core here. The third core gained no ticks, so it must give 0
    // instead of dividing by zero. The app's load is processor seconds over elapsed seconds: (2 -
    // 1) / 2 = 0.5 cores.
    const std::vector<Case> cases{
        {"busy, idle and unchanged cores",
         snapshot({100, 100, 100}, {100, 100, 100}, 1, 0s),
         snapshot({150, 100, 100}, {150, 200, 100}, 2, 2s),
         {0.5, 0, 0},
         0.5},
        {"different processor counts compare over the shorter list",
         snapshot({0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0s),
         snapshot({10, 10}, {0, 10}, 0, 1s),
         {1, 0.5},
         0},
        {"same time gives no app load", snapshot({0}, {0}, 0, 1s), snapshot({10}, {10}, 5, 1s), {0.5}, 0},
        {"an ended child lowers app time but never the load below 0",
         snapshot({0}, {0}, 10, 0s),
         snapshot({0}, {10}, 4, 1s),
         {0},
         0},
        {"app load is capped at the core count",
         snapshot({0, 0}, {0, 0}, 0, 0s),
         snapshot({1, 1}, {1, 1}, 30, 1s),
         {0.5, 0.5},
         2},
        {"a counter that ran backwards counts as no ticks",
         snapshot({100, 100}, {100, 100}, 0, 0s),
         snapshot({150, 90}, {90, 110}, 0, 1s),
         {1, 0},
         0},
        {"app load on no cores is capped at one", snapshot({}, {}, 0, 0s), snapshot({}, {}, 30, 1s), {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CPULoadSample sample = CPUMonitor::load(c.previous, c.current);
        // The expected core loads are all 0, 0.5 or 1, which a double holds exactly, so the lists
        // can be compared with plain equality.
        EXPECT_EQ(sample.perCore, c.perCore);
        EXPECT_DOUBLE_EQ(sample.appCores, c.appCores);
        EXPECT_EQ(sample.timestamp, c.current.time);
    }
}

TEST(CPULoad, AveragesTheCores) {
    EXPECT_DOUBLE_EQ((CPULoadSample{{0.25, 0.75, 1}, 0, start}).systemAverage(), 2.0 / 3);
    // Without cores the average is 0, not the NaN of 0 / 0.
    EXPECT_EQ(CPULoadSample{}.systemAverage(), 0);
}

// Serves the queued snapshots in turn; an empty entry stands for unreadable counters.
struct QueuedSource {
    std::deque<std::optional<CPUTimeSnapshot>> queue;

    // The returned function points back at this object, which must therefore outlive the monitor
    // and stay in place. Each sample takes one entry, and sampling more often than there are
    // entries would read an empty queue.
    CPUMonitor::Source function() {
        return [this] {
            auto next = queue.front();
            queue.pop_front();
            return next;
        };
    }
};

TEST(CPUMonitor, ReadsTheIntervalSinceTheLastSuccessfulSample) {
    QueuedSource source{
        {snapshot({0}, {0}, 0, 0s), std::nullopt, snapshot({30}, {10}, 1, 2s), snapshot({40}, {30}, 1, 3s)}};
    CPUMonitor monitor(source.function());
    EXPECT_EQ(monitor.sample(), std::nullopt);
    EXPECT_EQ(monitor.sample(), std::nullopt);
    // The failed read left the baseline at 0s, so this interval spans two seconds: 30 / (30 + 10)
    // = 0.75 for the core and 1 / 2 = 0.5 for the app.
    EXPECT_EQ(monitor.sample(), (CPULoadSample{{0.75}, 0.5, start + 2s}));
    EXPECT_EQ(monitor.sample(), (CPULoadSample{{1.0 / 3}, 0, start + 3s}));
}

TEST(CPUMonitor, ResetStartsANewInterval) {
    QueuedSource source{{snapshot({0}, {0}, 0, 0s), snapshot({10}, {0}, 0, 1s), snapshot({10}, {10}, 0, 2s)}};
    CPUMonitor monitor(source.function());
    monitor.sample();
    monitor.reset();
    // After the reset this sample only sets a new baseline, at 1s. The next one sees 10 idle ticks
    // and no busy ones, hence 0.
    EXPECT_EQ(monitor.sample(), std::nullopt);
    EXPECT_EQ(monitor.sample(), (CPULoadSample{{0}, 0, start + 2s}));
}

FakeSystemProbe procWithTwoThreads() {
    FakeSystemProbe probe;
    probe.files["/proc/stat"] = "cpu  30 0 10 200 0 0 0 0 0 0\n"
                                "cpu0 10 1 2 100 5 3 4 9 0 0\n"
                                "cpu1 20 0 8 100 0 0 0 0 0 0\n"
                                "intr 12345 0 0\n";
    // A command name with blanks and parentheses must not shift the fields.
    probe.files["/proc/self/stat"] = "77 (kes) (tro) S 1 77 77 0 -1 4194304 10 0 0 0 150 50 0 0 20 0 4 0\n";
    // The kernel lists children per thread, so both threads' lists are needed to find 100, 101 and
    // 102.
    probe.folders["/proc/self/task"] = {"77", "78"};
    probe.files["/proc/self/task/77/children"] = "100 ";
    probe.files["/proc/self/task/78/children"] = "101 102 ";
    probe.files["/proc/100/stat"] = "100 (7zz) R 77 100 77 0 -1 0 0 0 0 0 300 100 0 0 20 0 1 0\n";
    probe.files["/proc/101/stat"] = "101 (7zz) S 77 101 77 0 -1 0 0 0 0 0 40 10 0 0 20 0 1 0\n";
    return probe; // 102 has ended: it adds nothing
}

TEST(ProcessorTimes, ReadsProcessorsAndTheProgramWithItsChildren) {
    const FakeSystemProbe probe = procWithTwoThreads();
    const auto times = readProcessorTimes(probe, start);
    ASSERT_TRUE(times.has_value());
    // For cpu0, user, nice, system, irq and softirq add up to 10 + 1 + 2 + 3 + 4 = 20 busy ticks;
    // the 9 of steal time are left out. Idle includes iowait: 100 + 5 = 105. The "cpu" line with
    // the totals is no core of its own.
    EXPECT_EQ(times->busyTicks, (std::vector<std::uint64_t>{20, 28}));
    EXPECT_EQ(times->idleTicks, (std::vector<std::uint64_t>{105, 100}));
    EXPECT_DOUBLE_EQ(times->appSeconds, (150 + 50 + 300 + 100 + 40 + 10) / 100.0);
    EXPECT_EQ(times->time, start);
}

TEST(ProcessorTimes, CountsAtMost256Children) {
    FakeSystemProbe probe = procWithTwoThreads();
    // With the program's own times gone, only children count. Each of the 300 used one tick, so
    // 256 of them make 2.56 seconds at 100 ticks a second.
    probe.files.erase("/proc/self/stat");
    probe.folders["/proc/self/task"] = {"77"};
    std::string children;
    for (int pid = 1000; pid < 1300; ++pid) {
        children += std::to_string(pid) + " ";
        probe.files["/proc/" + std::to_string(pid) + "/stat"] = "1 (c) S 77 1 1 0 -1 0 0 0 0 0 1 0 0 0 20 0 1 0\n";
    }
    probe.files["/proc/self/task/77/children"] = children;
    EXPECT_DOUBLE_EQ(readProcessorTimes(probe, start)->appSeconds, 2.56);
}

TEST(ProcessorTimes, UnreadableProcessorCountersGiveNoSnapshot) {
    // Empty text, a totals line without any core, and one bad number in the second core: the last
    // must reject the whole snapshot, not just that core.
    for (const auto *stat : {"", "cpu  1 2 3 4 5 6 7\nintr 1\n", "cpu0 1 2 3 4 5 6 7\ncpu1 1 2 x 4 5 6 7\n"}) {
        SCOPED_TRACE(stat);
        FakeSystemProbe probe = procWithTwoThreads();
        probe.files["/proc/stat"] = stat;
        EXPECT_EQ(readProcessorTimes(probe, start), std::nullopt);
    }
    FakeSystemProbe probe = procWithTwoThreads();
    probe.files.erase("/proc/stat");
    EXPECT_EQ(readProcessorTimes(probe, start), std::nullopt);
}

TEST(CPUMonitor, SystemSourceReadsThisMachine) {
    // Use a few clock ticks of processor time so that the program's own time is visible.
    volatile std::uint64_t spin = 0;
    while (std::clock() < CLOCKS_PER_SEC / 20) {
        spin = spin + 1;
    }
    const auto times = CPUMonitor::systemSource();
    ASSERT_TRUE(times.has_value());
    EXPECT_FALSE(times->busyTicks.empty());
    EXPECT_EQ(times->busyTicks.size(), times->idleTicks.size());
    EXPECT_GT(times->appSeconds, 0);

    CPUMonitor monitor(&CPUMonitor::systemSource);
    // The first sample only sets the baseline, so its empty result is ignored.
    monitor.sample();
    const auto reading = monitor.sample();
    ASSERT_TRUE(reading.has_value());
    for (const double load : reading->perCore) {
        EXPECT_GE(load, 0);
        EXPECT_LE(load, 1);
    }
}

} // namespace
} // namespace kestro
