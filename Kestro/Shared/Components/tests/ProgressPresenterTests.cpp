/*
 * Drives ProgressPresenter through its public calls and checks its entries and activity reports,
 * the speed and remaining time it derives, and when and where its panel appears. start adds an
 * entry, update feeds it and finish removes it. The panel appears after a one-second delay and
 * goes when no entry is left that is neither silent nor waiting. Time comes from a
 * ManualFeedbackClock, which makes delays and speeds exact; the test of the shared presenter waits
 * in real time instead.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "ManualFeedbackClock.h"
#include "OneScreenPlacement.h"
#include "Shared/Components/ProgressPresenter.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;

JobProgress bytesDone(std::int64_t completed, std::int64_t total) {
    JobProgress progress;
    progress.completedBytes = completed;
    progress.totalBytes = total;
    return progress;
}

// Members are built in the order they are declared, so the clock has to stay above the presenter
// that takes it. The aliases further down only sort the tests into named groups; the fixture is
// the same.
struct PresenterFixture : ::testing::Test {
    std::shared_ptr<ManualFeedbackClock> clock = std::make_shared<ManualFeedbackClock>();
    ProgressPresenter presenter{clock, &oneScreenPlacement};
    Uuid job = Uuid::random();

    // Needs at least one entry, as front on an empty list is undefined.
    const ProgressPresenter::Entry &entry() const { return presenter.entries().front(); }
};

using ProgressActivity = PresenterFixture;

TEST_F(ProgressActivity, BeginsWithTheFirstEntryAndEndsWhenTheListEmpties) {
    std::vector<bool> told;
    presenter.setOnActivityChange([&](bool active) { told.push_back(active); });
    const Uuid other = Uuid::random();

    // A silent entry counts as activity too, although it never brings up the panel.
    presenter.start(job, "A", {}, true);
    presenter.start(other, "B", {}, false);
    presenter.finish(job);
    // The second start and the finish of one entry out of two report nothing; only the change from
    // empty to filled did.
    EXPECT_EQ(told, std::vector<bool>({true}));
    presenter.finish(other);
    EXPECT_EQ(told, std::vector<bool>({true, false}));
    // A quiet extraction finishes without ever starting an entry: the end is reported again.
    presenter.finish(Uuid::random());
    EXPECT_EQ(told, std::vector<bool>({true, false, false}));
}

TEST_F(ProgressActivity, UnknownIdsChangeNothing) {
    presenter.start(job, "A", bytesDone(0, 100), false);
    // A copy, not a reference; otherwise the list would be compared with itself.
    const auto before = presenter.entries();
    // Created after start, so only signals caused by the unknown id are counted.
    QSignalSpy changed(&presenter, &ProgressPresenter::entriesChanged);

    const Uuid stranger = Uuid::random();
    presenter.update(stranger, bytesDone(50, 100));
    presenter.setNote(stranger, QString("note"));
    presenter.setWaiting(stranger, true);

    EXPECT_EQ(presenter.entries(), before);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ProgressActivity, SameIdTwiceUpdatesTheFirstAndFinishesBoth) {
    presenter.start(job, "first", bytesDone(0, 100), true);
    presenter.start(job, "second", bytesDone(0, 100), true);
    // Updates stop at the first entry with a matching id, so the second keeps its 0 bytes and has
    // no note. finish removes every match.
    presenter.update(job, bytesDone(10, 100));
    presenter.setNote(job, QString("note"));
    presenter.setWaiting(job, true);
    EXPECT_EQ(presenter.entries()[0].progress.completedBytes, 10);
    EXPECT_EQ(presenter.entries()[0].note, QString("note"));
    EXPECT_TRUE(presenter.entries()[0].isWaiting);
    EXPECT_EQ(presenter.entries()[1].progress.completedBytes, 0);
    EXPECT_FALSE(presenter.entries()[1].note.has_value());
    presenter.finish(job);
    EXPECT_TRUE(presenter.entries().empty());
}

using ProgressSampling = PresenterFixture;

TEST_F(ProgressSampling, MeasuresSpeedOverAtLeastHalfASecondSinceTheLastSample) {
    presenter.start(job, "A", bytesDone(0, 1'000'000'000), false);
    // The progress given to start is no sample; measuring begins with this update.
    presenter.update(job, bytesDone(0, 1'000'000'000));
    // The first report only starts the measurement.
    EXPECT_EQ(entry().speedBytesPerSecond, 0);
    EXPECT_FALSE(entry().remaining.has_value());

    clock->advance(600ms);
    presenter.update(job, bytesDone(10'000'000, 1'000'000'000));
    // 10 MB in 0.6 s is 16.67 MB/s.
    EXPECT_NEAR(entry().speedBytesPerSecond, 16'666'666.7, 0.1);

    // Too soon: only the progress changes.
    clock->advance(300ms);
    // 300 ms is less than the required half second, so the speed stays and the old sample, 10 MB
    // at 0.6 s, remains the base of the next measurement.
    presenter.update(job, bytesDone(40'000'000, 1'000'000'000));
    EXPECT_EQ(entry().progress.completedBytes, 40'000'000);
    EXPECT_NEAR(entry().speedBytesPerSecond, 16'666'666.7, 0.1);

    // The next measurement covers the whole span since the sample: 40 MB in 0.8 s.
    clock->advance(500ms);
    presenter.update(job, bytesDone(50'000'000, 1'000'000'000));
    EXPECT_NEAR(entry().speedBytesPerSecond, 50'000'000, 0.1);
    ASSERT_TRUE(entry().remaining.has_value());
    // 950 MB are left, and at 50 MB/s they take 19 s. The estimate is there because 50 MB is
    // exactly 5 percent of the total.
    EXPECT_NEAR(*entry().remaining, 19.0, 1e-9);

    // Bytes that go down, or do not move, give no speed and keep the estimate.
    clock->advance(500ms);
    // Taken as it is, this drop would give -5 MB in 0.5 s, a speed of -10 MB/s and a negative time
    // left.
    presenter.update(job, bytesDone(45'000'000, 1'000'000'000));
    EXPECT_EQ(entry().speedBytesPerSecond, 0);
    EXPECT_NEAR(*entry().remaining, 19.0, 1e-9);
    clock->advance(500ms);
    // No bytes moved, so a new estimate would divide by a speed of zero.
    presenter.update(job, bytesDone(45'000'000, 1'000'000'000));
    EXPECT_EQ(entry().speedBytesPerSecond, 0);
    EXPECT_NEAR(*entry().remaining, 19.0, 1e-9);
}

TEST_F(ProgressSampling, EstimatesTheRemainingTimeFromFivePercentOnAndNeverBelowZero) {
    presenter.start(job, "A", bytesDone(0, 10'000), false);
    presenter.update(job, bytesDone(0, 10'000));
    clock->advance(1s);
    // 490 of 10'000 is 4.9 percent, just short of the limit, even though a speed can already be
    // measured.
    presenter.update(job, bytesDone(490, 10'000));
    EXPECT_FALSE(entry().remaining.has_value());
    clock->advance(1s);
    presenter.update(job, bytesDone(500, 10'000));
    ASSERT_TRUE(entry().remaining.has_value());
    // The last second brought 10 bytes and 9'500 are left, which gives 950 s. The estimate follows
    // the latest measurement; the average since the start, 250 bytes per second, would give 38 s.
    EXPECT_NEAR(*entry().remaining, 950.0, 1e-9);

    // A job that does more than it announced has nothing left.
    clock->advance(1s);
    presenter.update(job, bytesDone(12'000, 10'000));
    // The rest of -2'000 bytes is held at zero. The estimate is present with the value 0.0, which
    // differs from having none.
    EXPECT_EQ(entry().remaining, 0.0);
}

TEST_F(ProgressSampling, WithoutATotalThereIsNoEstimate) {
    presenter.start(job, "A", {}, false);
    presenter.update(job, bytesDone(0, 0));
    clock->advance(1s);
    // A total of zero means an unknown size. The speed needs only the bytes done, 5'000 in 1 s,
    // but neither a share nor a rest can be worked out.
    presenter.update(job, bytesDone(5'000, 0));
    EXPECT_EQ(entry().speedBytesPerSecond, 5'000);
    EXPECT_FALSE(entry().remaining.has_value());
}

TEST_F(ProgressSampling, AFinishedJobStartsAFreshMeasurement) {
    presenter.start(job, "A", bytesDone(0, 100), true);
    presenter.update(job, bytesDone(0, 100));
    presenter.finish(job);
    clock->advance(1s);
    // The same id is used on purpose: if the old sample survived finish, 50 bytes in 1 s would
    // show as a speed of 50 instead of 0.
    presenter.start(job, "A again", bytesDone(0, 100), true);
    presenter.update(job, bytesDone(50, 100));
    EXPECT_EQ(entry().speedBytesPerSecond, 0);
}

using ProgressReveal = PresenterFixture;

TEST_F(ProgressReveal, ShowsAnActiveEntryAfterOneSecond) {
    presenter.start(job, "A", bytesDone(0, 100), false);
    EXPECT_TRUE(presenter.isRevealPending());
    // Advancing 999 ms and then 1 ms pins the delay to exactly one second, as the clock fires a
    // timer due at the very end of an advance.
    clock->advance(999ms);
    EXPECT_EQ(presenter.panel(), nullptr);
    clock->advance(1ms);
    ASSERT_NE(presenter.panel(), nullptr);
    EXPECT_TRUE(presenter.panel()->isVisible());
    EXPECT_FALSE(presenter.isRevealPending());

    presenter.finish(job);
    EXPECT_EQ(presenter.panel(), nullptr);
}

TEST_F(ProgressReveal, AJobThatEndsWithinTheSecondIsNeverShown) {
    presenter.start(job, "A", bytesDone(0, 100), false);
    clock->advance(500ms);
    presenter.finish(job);
    EXPECT_FALSE(presenter.isRevealPending());
    // Far beyond the delay, so a reveal timer that finish had left running would have brought up
    // the panel by now.
    clock->advance(5s);
    EXPECT_EQ(presenter.panel(), nullptr);
}

TEST_F(ProgressReveal, SilentEntriesAreNeverShown) {
    presenter.start(job, "A", bytesDone(0, 100), true);
    EXPECT_FALSE(presenter.isRevealPending());
    clock->advance(5s);
    EXPECT_EQ(presenter.panel(), nullptr);
    // activeEntries leaves silent entries out, and with none active there is nothing to reveal.
    EXPECT_TRUE(presenter.activeEntries().empty());
}

TEST_F(ProgressReveal, WaitingHidesAtOnceAndTheEndOfTheWaitRevealsAgainAfterASecond) {
    presenter.start(job, "A", bytesDone(0, 100), false);
    clock->advance(1s);
    ASSERT_NE(presenter.panel(), nullptr);

    QSignalSpy changed(&presenter, &ProgressPresenter::entriesChanged);
    presenter.setWaiting(job, true);
    // Repeating the same state must stay quiet, hence one signal for two calls.
    presenter.setWaiting(job, true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(presenter.panel(), nullptr);
    EXPECT_FALSE(presenter.isRevealPending());

    // The end of the wait starts the full delay again, so the panel is not back at once.
    presenter.setWaiting(job, false);
    EXPECT_EQ(presenter.panel(), nullptr);
    clock->advance(1s);
    EXPECT_NE(presenter.panel(), nullptr);
}

TEST_F(ProgressReveal, ADestroyedPresenterLeavesNoPanelOrTimerBehind) {
    // A QPointer becomes null when its widget is deleted, so it can still be asked after the
    // presenter has gone; a bare pointer would dangle.
    QPointer<QWidget> panel;
    {
        // Uses the fixture's clock, so its timers are counted there. The fixture's own presenter
        // starts nothing in this test and adds no active timer.
        ProgressPresenter shortLived{clock, &oneScreenPlacement};
        shortLived.start(job, "A", bytesDone(0, 100), false);
        clock->advance(1s);
        panel = shortLived.panel();
        ASSERT_FALSE(panel.isNull());
        shortLived.start(Uuid::random(), "B", bytesDone(0, 100), true);
        shortLived.setWaiting(job, true);
        // Waiting and back hides the panel and arms the reveal again, so the presenter is
        // destroyed with one timer pending.
        shortLived.setWaiting(job, false);
        EXPECT_EQ(clock->activeTimers(), 1);
    }
    EXPECT_TRUE(panel.isNull());
    EXPECT_EQ(clock->activeTimers(), 0);
    // Moves past the moment of the pending reveal; a callback left behind would now run on the
    // destroyed presenter.
    clock->advance(2s);
}

TEST_F(ProgressReveal, ThePanelSitsAtTheBottomCentreAndFollowsItsContent) {
    presenter.start(job, "A", bytesDone(0, 100), false);
    clock->advance(1s);
    const QWidget &panel = *presenter.panel();
    EXPECT_EQ(panel.width(), 436);
    // 960 is the middle of the screen and 218 half the panel's width. The usable area ends at
    // 1040, with a gap of 80 below the panel. The height depends on the content, so it is read
    // from the panel itself.
    EXPECT_EQ(panel.pos(), QPoint(960 - 218, 1040 - 80 - panel.height()));
    const int oneEntry = panel.height();

    presenter.start(Uuid::random(), "B", bytesDone(0, 100), false);
    // The second entry joins the visible panel without a delay. The bottom edge stays where it was
    // and the top moves up.
    EXPECT_GT(panel.height(), oneEntry);
    EXPECT_EQ(panel.pos(), QPoint(960 - 218, 1040 - 80 - panel.height()));
}

// A press and drag on the panel's background leaves it in place, and wherever the window manager put it, the next
// report centres it again.
TEST_F(ProgressReveal, ThePanelIsNotMovedByItsBackgroundAndEveryRefreshCentresIt) {
    presenter.start(job, "A", bytesDone(0, 100), false);
    clock->advance(1s);
    ASSERT_NE(presenter.panel(), nullptr);
    QWidget &panel = *presenter.panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QPoint centred = panel.pos();

    // A point on the panel's own background: inside its rounded shape, in the padding beside the entry.
    const QPoint press(12, panel.height() / 2);
    // childAt returns null where no child covers the point; the panel itself then takes the press.
    // The position is mapped to the receiver, since mouse events carry local coordinates.
    QWidget *background = panel.childAt(press) != nullptr ? panel.childAt(press) : &panel;
    const QPoint local = background->mapFrom(&panel, press);
    const QPoint global = background->mapToGlobal(local);
    QTest::mousePress(background, Qt::LeftButton, {}, local);
    const QPoint offset(-120, -200);
    // The first step is 10 px in Manhattan length, Qt's default drag distance; the second goes far
    // beyond it.
    for (const QPoint step : {QPoint(-5, -5), offset}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(local + step), QPointF(global + step), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(background, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local + offset), QPointF(global + offset), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(background, &release);
    EXPECT_EQ(panel.pos(), centred);

    // A direct move stands for the window manager's; an ordinary progress report then has to undo
    // it.
    panel.move(centred + offset);
    presenter.update(job, bytesDone(50, 100));
    EXPECT_EQ(panel.pos(), centred);
}

TEST_F(ProgressReveal, TheProgramsOwnPresenterEndsWithTheProgram) {
    ProgressPresenter &shared = ProgressPresenter::shared();
    shared.start(job, "A", bytesDone(0, 100), false);
    // The shared presenter is not tied to the fixture's clock, so its delay passes in real time
    // and the test has to wait for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shared.panel() != nullptr; }, 30000));
    // The shared presenter outlives this test, so the entry is removed to keep it out of later
    // ones.
    shared.finish(job);
}

// A paused job says so in the panel instead of a speed and a time that no longer hold; once resumed, its speed is
// measured from the resumption, not across the pause.
TEST_F(ProgressReveal, APausedEntrySaysPausedAndMeasuresAfreshWhenResumed) {
    // Collects the label texts anew on each call, as the content changes between checks. It
    // dereferences the panel, so one must exist; the assertion before the first use makes sure of
    // that.
    const auto panelText = [&] {
        QStringList texts;
        for (const QLabel *label : presenter.panel()->findChildren<QLabel *>()) {
            texts << label->text();
        }
        return texts.join(QLatin1Char('\n'));
    };
    presenter.start(job, "A", bytesDone(0, 100'000'000), false);
    presenter.update(job, bytesDone(0, 100'000'000));
    clock->advance(1s);
    presenter.update(job, bytesDone(10'000'000, 100'000'000));
    ASSERT_NE(presenter.panel(), nullptr);
    EXPECT_TRUE(panelText().contains(QStringLiteral("/s"))) << panelText().toStdString();

    presenter.setPaused(job, true);
    clock->advance(10s);
    // Ten seconds without a new byte: a report that comes in while paused must not bring the speed
    // or the time left back.
    presenter.update(job, bytesDone(10'000'000, 100'000'000));
    EXPECT_TRUE(panelText().contains(QStringLiteral("Paused"))) << panelText().toStdString();
    EXPECT_FALSE(panelText().contains(QStringLiteral("/s"))) << panelText().toStdString();
    EXPECT_FALSE(panelText().contains(QStringLiteral("left"))) << panelText().toStdString();

    presenter.setPaused(job, false);
    EXPECT_FALSE(panelText().contains(QStringLiteral("Paused"))) << panelText().toStdString();
    // This report is the new starting sample. The next one brings 10 MB in 1 s, so 10 MB/s;
    // measured across the pause, the same bytes would be spread over 11 s and give less than 1
    // MB/s.
    presenter.update(job, bytesDone(10'000'000, 100'000'000));
    clock->advance(1s);
    presenter.update(job, bytesDone(20'000'000, 100'000'000));
    EXPECT_NEAR(entry().speedBytesPerSecond, 10'000'000, 0.1);
}

TEST_F(ProgressReveal, TheCancelButtonAsksToCancelAndKeepsTheEntry) {
    std::vector<Uuid> cancelled;
    presenter.setOnCancel([&](const Uuid &id) { cancelled.push_back(id); });
    presenter.start(job, "A", bytesDone(0, 100), false);
    clock->advance(1s);
    ASSERT_NE(presenter.panel(), nullptr);

    // findChild returns the first tool button, which with a single entry is that entry's cancel
    // button.
    auto *cancel = presenter.panel()->findChild<QToolButton *>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->accessibleName().isEmpty());
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Allows for a handler that is called from the event loop and not within the click itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !cancelled.empty(); }, 30000));
    EXPECT_EQ(cancelled, std::vector<Uuid>({job}));
    // Cancelling is only a request. The entry goes when finish is called, so it and the panel are
    // still there.
    EXPECT_EQ(presenter.entries().size(), 1U);
    EXPECT_NE(presenter.panel(), nullptr);
}

} // namespace
} // namespace kestro
