/*
 * Tests the CPU load presenter by feeding it made-up counters in place of the system's and letting
 * its own timer run in the Qt event loop. A fixture joins the counters, the presenter and a list
 * of what the sample handler received; signal spies show what observers were told. The tests
 * compare the two, since the handler hears of readings that raise no change signal. The summary
 * test needs neither timer nor counters, only a default locale set for each case.
 */
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "KestroCore/L10n.h"
#include "Services/Jobs/CPUMonitorPresenter.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;

// Generous: a loaded machine may deliver a 500 ms timer late, never early.
constexpr int patienceMs = 10000;

// Counters that advance by the same step at every read, so that every interval reads as two half-busy cores and
// one core's worth used by the program; `fails` makes it report that the counters cannot be read.
struct FakeCounters {
    CPUTimeSnapshot snapshot{{0, 0}, {0, 0}, 0, Date{}};
    bool advances = true;
    bool fails = false;
    int reads = 0;

    std::optional<CPUTimeSnapshot> read() {
        // Counted before the failure check, so failed reads count too.
        ++reads;
        if (fails) {
            return std::nullopt;
        }
        if (advances) {
            // Busy and idle grow alike, so each core reads 50 / (50 + 50) = 0.5; below, 0.5 s of
            // program time over 500 ms gives 1.0 core.
            for (auto &ticks : snapshot.busyTicks) {
                ticks += 50;
            }
            for (auto &ticks : snapshot.idleTicks) {
                ticks += 50;
            }
            snapshot.appSeconds += 0.5;
            snapshot.time += 500ms;
        }
        return snapshot;
    }
};

struct PresenterFixture {
    std::shared_ptr<FakeCounters> counters = std::make_shared<FakeCounters>();
    // The presenter's reader shares ownership of the counters, so a test can change them while
    // sampling runs. `counters` must stay declared before `presenter`, whose initialiser copies
    // it.
    CPUMonitorPresenter presenter{[counters = counters] { return counters->read(); }};
    std::vector<std::optional<CPULoadSample>> handled;

    PresenterFixture() {
        presenter.setOnSample([this](const std::optional<CPULoadSample> &sample) { handled.push_back(sample); });
    }
};

TEST(CPUMonitorPresenter, PublishesTheLoadOfEachIntervalAfterStart) {
    PresenterFixture fixture;
    auto &presenter = fixture.presenter;
    QSignalSpy latestChanged(&presenter, &CPUMonitorPresenter::latestChanged);
    QSignalSpy runningChanged(&presenter, &CPUMonitorPresenter::isRunningChanged);

    // Started before the presenter, so the elapsed time covers the whole first interval.
    QElapsedTimer clock;
    clock.start();
    presenter.start();
    presenter.start();
    EXPECT_TRUE(presenter.isRunning());
    EXPECT_EQ(runningChanged.count(), 1);
    EXPECT_FALSE(presenter.latest().has_value());
    EXPECT_TRUE(fixture.handled.empty());
    // Only the baseline reading of one sampling loop, however often it was started.
    EXPECT_EQ(fixture.counters->reads, 1);

    ASSERT_TRUE(latestChanged.wait(patienceMs));
    // Shows that the first load came after an interval and not at once; 400 leaves a margin below
    // the 500 ms period.
    EXPECT_GE(clock.elapsed(), 400);
    ASSERT_TRUE(presenter.latest().has_value());
    EXPECT_EQ(presenter.latest()->perCore, (std::vector<double>{0.5, 0.5}));
    EXPECT_DOUBLE_EQ(presenter.latest()->appCores, 1.0);
    ASSERT_EQ(fixture.handled.size(), 1U);
    EXPECT_EQ(fixture.handled.front(), presenter.latest());

    // The loads repeat, yet another change is expected: the advancing counters move the snapshot's
    // time as well.
    ASSERT_TRUE(latestChanged.wait(patienceMs));
    EXPECT_EQ(fixture.handled.size(), 2U);
    // One baseline read plus one for each of the two samples.
    EXPECT_EQ(fixture.counters->reads, 3);
}

TEST(CPUMonitorPresenter, StopClearsTheStateAndEndsSampling) {
    PresenterFixture fixture;
    auto &presenter = fixture.presenter;
    QSignalSpy latestChanged(&presenter, &CPUMonitorPresenter::latestChanged);
    presenter.start();
    ASSERT_TRUE(latestChanged.wait(patienceMs));

    // Created after the start, so it counts only what stopping emits.
    QSignalSpy runningChanged(&presenter, &CPUMonitorPresenter::isRunningChanged);
    fixture.handled.clear();
    presenter.stop();
    EXPECT_FALSE(presenter.isRunning());
    EXPECT_FALSE(presenter.latest().has_value());
    EXPECT_EQ(runningChanged.count(), 1);
    // One change for the first sample and one for clearing it.
    EXPECT_EQ(latestChanged.count(), 2);
    EXPECT_EQ(fixture.handled, (std::vector<std::optional<CPULoadSample>>{std::nullopt}));

    const int readsAtStop = fixture.counters->reads;
    // Longer than two 500 ms periods, so a loop that survived the stop would have read again.
    QTest::qWait(1200);
    EXPECT_EQ(fixture.counters->reads, readsAtStop);
    EXPECT_EQ(fixture.handled.size(), 1U);

    // Stopping again only repeats the empty reading to the handler.
    presenter.stop();
    EXPECT_EQ(runningChanged.count(), 1);
    EXPECT_EQ(latestChanged.count(), 2);
    EXPECT_EQ(fixture.handled.size(), 2U);

    presenter.start();
    EXPECT_TRUE(presenter.isRunning());
    ASSERT_TRUE(latestChanged.wait(patienceMs));
    EXPECT_TRUE(presenter.latest().has_value());
}

TEST(CPUMonitorPresenter, UnreadableCountersPublishNoReadingWhileRunning) {
    PresenterFixture fixture;
    auto &presenter = fixture.presenter;
    QSignalSpy latestChanged(&presenter, &CPUMonitorPresenter::latestChanged);
    presenter.start();
    ASSERT_TRUE(latestChanged.wait(patienceMs));
    // Set only after a first sample: the reading then goes from a value to none, which is a change
    // to wait for. Failing from the start would leave it empty throughout.
    fixture.counters->fails = true;

    ASSERT_TRUE(latestChanged.wait(patienceMs));
    EXPECT_FALSE(presenter.latest().has_value());
    EXPECT_TRUE(presenter.isRunning());
    EXPECT_EQ(fixture.handled.back(), std::nullopt);
}

TEST(CPUMonitorPresenter, AnUnchangedReadingReachesTheHandlerButNotTheObservers) {
    PresenterFixture fixture;
    // Set before the start, so the baseline and all later reads return the same snapshot, time
    // included.
    fixture.counters->advances = false;
    auto &presenter = fixture.presenter;
    QSignalSpy latestChanged(&presenter, &CPUMonitorPresenter::latestChanged);
    presenter.start();

    // Waits on the handler's count because the change signal is expected just once, however many
    // readings arrive.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.handled.size() >= 3, patienceMs);
    EXPECT_EQ(latestChanged.count(), 1);
    EXPECT_EQ(fixture.handled.front(), presenter.latest());
    EXPECT_EQ(fixture.handled.back(), presenter.latest());
}

// Sets the process-wide default locale for one scope and puts the earlier one back at its end, so
// that later tests are not affected.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(saved_); }
    DefaultLocale(const DefaultLocale &) = delete;
    DefaultLocale &operator=(const DefaultLocale &) = delete;

private:
    // Default construction takes the current default locale, and it happens before the
    // constructor's body replaces that default.
    QLocale saved_;
};

TEST(CPUMonitorPresenter, SummaryFillsTheAppCoresAndTheRoundedSystemPercent) {
    // The percentage is the mean over the cores, rounded: 0.456 gives 46, 0.125 gives 12.5 and so
    // 13, and 0.2 with 0.3 gives 25. An empty core list must give 0. The German case differs from
    // the first only in its decimal comma.
    const struct {
        QLocale::Language language;
        double appCores;
        std::vector<double> perCore;
        std::string appCoresText;
        std::int64_t systemPercent;
    } cases[] = {
        {QLocale::English, 2.0, {0.456}, "2.0", 46},  {QLocale::German, 2.0, {0.456}, "2,0", 46},
        {QLocale::English, 0.26, {0.125}, "0.3", 13}, {QLocale::English, 1.04, {0.2, 0.3}, "1.0", 25},
        {QLocale::English, 0.0, {}, "0.0", 0},
    };
    for (const auto &[language, appCores, perCore, appCoresText, systemPercent] : cases) {
        const DefaultLocale locale{QLocale(language)};
        const CPULoadSample sample{perCore, appCores, Date{}};
        const auto expected = L10n::format("cpu.summary %@ %lld", {appCoresText, systemPercent});
        EXPECT_EQ(CPUMonitorPresenter::summary(sample).toStdString(), expected) << appCoresText;
    }
    // The expected texts are built from this same key, so their match alone does not establish
    // that the key exists.
    EXPECT_TRUE(L10n::hasKey("cpu.summary %@ %lld"));
}

} // namespace
} // namespace kestro
