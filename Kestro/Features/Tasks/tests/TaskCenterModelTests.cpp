/*
 * Tests the task model against a real history store and recorded actions. A typical test adds
 * records, selects some by id, calls the model and then compares what the fake logged or the
 * history holds. Retries and reports run as coroutines, so those tests let the event loop run
 * until the fake has been reached, and they end each open retry with `finishOne` before going on.
 * The later tests cover progress figures and the choice of what happens once the queue is done.
 */
#include <limits>
#include <string>
#include <vector>

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "Base/Concurrency/SpawnOnMain.h"
#include "FakeTaskActions.h"
#include "Features/Tasks/TaskCenterModel.h"
#include "KestroCore/ArchiveError.h"
#include "KestroCore/ByteCountFormatter.h"
#include "KestroCore/L10n.h"
#include "KestroSupport/FileSystem.h"
#include "TaskCenterTestSupport.h"

namespace kestro {
namespace {

using testing::FakeTaskActions;

// Declaration order matters: the history comes from the base class, the actions refer to it and
// the model refers to both, so each is built after what it uses and destroyed before it.
struct TaskCenterModelTest : ::testing::Test, testing::TaskHistoryFixture {
    FakeTaskActions actions{tasks};
    TaskCenterModel model{tasks, actions};

    std::vector<std::string> rowNames() const {
        std::vector<std::string> names;
        for (const auto &record : model.rows()) {
            names.push_back(record.name);
        }
        return names;
    }
    // Replaces the whole selection, and an empty list clears it. Only ids are handed over, so a
    // stale copy of a record selects just as well as a fresh one.
    void select(std::initializer_list<TaskRecord> records) {
        TaskCenterModel::Selection ids;
        for (const auto &record : records) {
            ids.insert(record.id);
        }
        model.setSelection(ids);
    }
    // Adds the record twice: the first call creates it with its id, the second stores it again
    // under that id with the end date set. The store replaces the earlier version, so the history
    // still has one record.
    TaskRecord ended(TaskState state, std::string name, std::optional<Date> finishedAt) {
        auto record = add(std::move(state), std::move(name));
        record.finishedAt = finishedAt;
        return add(record);
    }
};

TEST_F(TaskCenterModelTest, EmptyHistoryHasNoRowsNoCountsAndNoActions) {
    EXPECT_TRUE(model.rows().empty());
    EXPECT_EQ(model.runningCount() + model.queuedCount() + model.finishedCount(), 0);
    // Selecting nothing has to be harmless as well; one enabled action is enough to fail the check
    // below.
    select({});
    EXPECT_FALSE(model.canPause() || model.canResume() || model.canCancel() || model.canRetry() || model.canReveal() ||
                 model.canRemove());
}

TEST_F(TaskCenterModelTest, RowsListActiveThenQueuedOldestFirstThenEndedNewestFirst) {
    // The records are added out of order on purpose, so that the expected list cannot come from
    // the order of adding alone.
    ended(TaskState::finished(), "ended without date", std::nullopt);
    ended(TaskState::failed("bad"), "ended first", at("09:10:00"));
    add(TaskState::queued(), "queued late", "09:05:00");
    add(TaskState::paused(), "paused", "09:30:00");
    add(TaskState::queued(), "queued early A", "09:01:00");
    add(TaskState::queued(), "queued early B", "09:01:00");
    ended(TaskState::cancelled(), "ended last", at("09:20:00"));
    add(TaskState::running(), "running", "08:00:00");

    // Queued rows run from 09:01 to 09:05, and the two with equal times keep the order in which
    // they were added. Ended rows run backwards from 09:20 to 09:10, with the one lacking an end
    // date last.
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"paused", "running", "queued early A", "queued early B",
                                                    "queued late", "ended last", "ended first", "ended without date"}));
    EXPECT_EQ(model.runningCount(), 1);
    EXPECT_EQ(model.pausedCount(), 1) << "a paused job is not running";
    EXPECT_EQ(model.queuedCount(), 3);
    // Finished, failed and cancelled records all count as finished here.
    EXPECT_EQ(model.finishedCount(), 3);
}

TEST_F(TaskCenterModelTest, EnablingFollowsTheSelectedStatesAndIgnoresUnknownIds) {
    const auto running = add(TaskState::running());
    const auto paused = add(TaskState::paused());
    auto failedWithPayload = add(TaskState::failed("x"));
    // The payload is what makes a failed record retryable; the bare one below differs only in
    // lacking it.
    failedWithPayload.payload = testPayload();
    add(failedWithPayload);
    const auto failedBare = add(TaskState::failed("x"));
    auto finishedWithOutput = add(TaskState::finished());
    finishedWithOutput.outputURLs = {Url::fileUrl("/out/a")};
    add(finishedWithOutput);
    const auto finishedBare = add(TaskState::finished());

    struct Case {
        std::vector<TaskRecord> selection;
        bool pause, resume, cancel, retry, reveal, remove;
    };
    // Its state would allow resuming, so an enabled action would show that the model trusted
    // something other than the history.
    const TaskRecord unknown{
        .id = Uuid::random(), .name = "not in the history", .state = TaskState::paused(), .createdAt = Date{}};
    // One fitting record is enough to enable an action: in the first case the running job allows
    // pausing and the paused one resuming. Removing needs an ended record, retrying a payload, and
    // revealing something to show.
    const std::vector<Case> cases{
        {{running, paused}, true, true, true, false, false, false},
        {{failedWithPayload}, false, false, false, true, false, true},
        {{failedBare}, false, false, false, false, false, true},
        {{finishedWithOutput}, false, false, false, false, true, true},
        {{finishedBare}, false, false, false, false, false, true},
        {{unknown}, false, false, false, false, false, false},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto &item = cases[index];
        TaskCenterModel::Selection ids;
        for (const auto &record : item.selection) {
            ids.insert(record.id);
        }
        model.setSelection(ids);
        SCOPED_TRACE("case " + std::to_string(index));
        EXPECT_EQ(model.canPause(), item.pause);
        EXPECT_EQ(model.canResume(), item.resume);
        EXPECT_EQ(model.canCancel(), item.cancel);
        EXPECT_EQ(model.canRetry(), item.retry);
        EXPECT_EQ(model.canReveal(), item.reveal);
        EXPECT_EQ(model.canRemove(), item.remove);
    }
}

TEST_F(TaskCenterModelTest, PauseResumeAndCancelReachOnlyTheJobsTheyApplyTo) {
    const auto running = add(TaskState::running());
    const auto queued = add(TaskState::queued());
    const auto paused = add(TaskState::paused());
    const auto finished = add(TaskState::finished());
    select({running, queued, paused, finished});

    model.cancel();
    // The order is that of the rows, active before queued, although the queued record was added
    // before the paused one. The finished record is left out.
    EXPECT_EQ(actions.cancelled, (std::vector<Uuid>{running.id, paused.id, queued.id}));
    EXPECT_EQ(tasks.records()[0].state, TaskState::running()) << "the job's own end records the cancellation";

    // Only the paused record qualifies. The fake sets it to running within this call, which the
    // next step relies on.
    model.resume();
    EXPECT_EQ(actions.resumed, std::vector<Uuid>{paused.id});

    model.pause();
    // The resumed record is running at once, so it is paused again with the others.
    EXPECT_EQ(actions.paused, (std::vector<Uuid>{running.id, paused.id, queued.id}));
}

TEST_F(TaskCenterModelTest, RetryRunsTheRetryableRecordsOneAfterAnotherWithTheWindow) {
    // Both retryable records end at known times, 09:10 and 09:20, so the order of their retries
    // can be predicted. The other two selected records must be passed over: one has no payload,
    // the other has not ended.
    auto first = add(TaskState::failed("x"), "first");
    first.payload = testPayload();
    first.finishedAt = at("09:10:00");
    add(first);
    auto second = add(TaskState::cancelled(), "second");
    second.payload = testPayload("/data/b.zip");
    second.finishedAt = at("09:20:00");
    add(second);
    const auto withoutPayload = add(TaskState::failed("x"));
    const auto running = add(TaskState::running());
    select({first, second, withoutPayload, running});
    QWidget window;

    model.retry(&window);
    // The retry is started from the event loop, not inside retry(). The long limit is only an
    // upper bound, as the wait ends once the condition holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions.retried.size() == 1; }, 30000));
    // Gives a second retry, wrongly started alongside the first, time to show up before the count
    // is checked.
    QTest::qWait(20);
    EXPECT_EQ(actions.retried.size(), 1U) << "the second retry waits for the first";
    EXPECT_EQ(actions.retried[0].second, &window);

    Q_EMIT actions.finishOne();
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions.retried.size() == 2; }, 30000));
    EXPECT_EQ(actions.retried[0].first, second.id) << "row order: the newer end first";
    EXPECT_EQ(actions.retried[1].first, first.id);
    Q_EMIT actions.finishOne();
    // Lets the last coroutine finish while the fake and the window it was given still exist.
    EXPECT_TRUE(QTest::qWaitFor([&] { return actions.openRetries == 0; }, 30000));
}

// Clicking Retry again while the retry runs, or after it ran to a result, would do the work twice; a retry that ended
// without a result may be asked for again.
TEST_F(TaskCenterModelTest, ARecordIsRetriedOnceUnlessItsRetryEndsWithoutAResult) {
    // The flag is what the fake answers at the end of the retry, so one loop covers both the
    // record that is used up and the one that may be retried again.
    for (const bool result : {true, false}) {
        SCOPED_TRACE(result ? "ran to a result" : "ended without one");
        actions.retryResult = result;
        auto cancelled = add(TaskState::cancelled());
        cancelled.payload = testPayload();
        add(cancelled);
        select({cancelled});
        ASSERT_TRUE(model.canRetry());
        // The log of retries grows over both rounds, so the check below counts from here.
        const auto retriesBefore = actions.retried.size();

        model.retry(nullptr);
        // Checked before the event loop has run: the record must be blocked from the call itself,
        // not from the later start of its retry. Otherwise a quick second click would get through.
        EXPECT_FALSE(model.canRetry()) << "while it runs";
        model.retry(nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return actions.openRetries == 1; }, 30000));
        Q_EMIT actions.finishOne();
        ASSERT_TRUE(QTest::qWaitFor([&] { return actions.openRetries == 0; }, 30000));
        // Two calls to retry(), but only one retry.
        EXPECT_EQ(actions.retried.size(), retriesBefore + 1);
        EXPECT_EQ(model.canRetry(), !result);
    }
}

// A record whose work was run again (its retry running, finished, failed or cancelled) offers no Retry: the newest
// row of that work carries it, so selecting both rows runs the work once.
TEST_F(TaskCenterModelTest, OnlyTheNewestRunOfAWorkOffersRetry) {
    // Numbers the archives from 1 to 6, one for each pairing of three endings with two selections.
    // With a shared path, records left from earlier rounds would count as runs of the same work.
    int work = 0;
    for (const auto &retryEnd : {TaskState::cancelled(), TaskState::failed("again"), TaskState::finished()}) {
        for (const bool bothSelected : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(retryEnd.kind())) + (bothSelected ? " both" : " original"));
            // Each case's work is an archive of its own.
            const auto archive = "/data/" + std::to_string(++work) + ".zip";
            auto original = add(TaskState::cancelled(), "original");
            original.payload = testPayload(archive.c_str());
            add(original);
            select({original});
            const auto retriesBefore = actions.retried.size();
            model.retry(nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return actions.openRetries == 1; }, 30000));
            // The retry records its own row, as the job coordinator does, and ends with it.
            auto again = add(TaskState::running(), "retry", "09:05:00");
            // The equal payload is what ties this row to the original as another run of the same
            // work.
            again.payload = original.payload;
            add(again);
            // The new row ends before the retry itself returns, so the model already finds it in
            // the history when it takes up the result.
            tasks.finish(again.id, retryEnd);
            // Only a finished run counts as a result here. A failed or cancelled one answers
            // false, which alone would free the original for another retry; the newer row has to
            // prevent that.
            actions.retryResult = retryEnd == TaskState::finished();
            Q_EMIT actions.finishOne();
            ASSERT_TRUE(QTest::qWaitFor([&] { return actions.openRetries == 0; }, 30000));

            // Otherwise the selection is still the original alone.
            if (bothSelected) {
                select({original, again});
            }
            // The original never offers a retry again. With both rows selected the newer one does,
            // unless it finished.
            const bool retryOffered = bothSelected && retryEnd != TaskState::finished();
            EXPECT_EQ(model.canRetry(), retryOffered);
            // Called even when nothing is offered, since the call must then do nothing by itself
            // and not rely on a disabled button.
            model.retry(nullptr);
            if (retryOffered) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return actions.openRetries == 1; }, 30000));
                Q_EMIT actions.finishOne();
                ASSERT_TRUE(QTest::qWaitFor([&] { return actions.openRetries == 0; }, 30000));
            }
            // A retry posts its work: once a task posted after it has run, one that was posted has started too.
            bool settled = false;
            spawnOnMain([&settled]() -> QCoro::Task<> {
                settled = true;
                co_return;
            });
            ASSERT_TRUE(QTest::qWaitFor([&] { return settled; }, 30000));
            // With both rows selected and a failed second run, the original and the newer row were
            // each retried once, which makes 2. Where no retry is offered the count stays at 1.
            ASSERT_EQ(actions.retried.size(), retriesBefore + (retryOffered ? 2U : 1U));
            EXPECT_EQ(actions.retried.back().first, retryOffered ? again.id : original.id);
        }
    }
}

TEST_F(TaskCenterModelTest, RevealPrefersOutputsOverTheDestinationAndSkipsEmptyLists) {
    auto withOutputs = add(TaskState::finished());
    // This record has both outputs and a destination, so the result shows which of them is used.
    withOutputs.destination = Url::fileUrl("/dest", true);
    withOutputs.outputURLs = {Url::fileUrl("/dest/a"), Url::fileUrl("/dest/b")};
    add(withOutputs);
    auto destinationOnly = add(TaskState::failed("x"));
    destinationOnly.destination = Url::fileUrl("/other", true);
    add(destinationOnly);
    const auto bare = add(TaskState::finished());

    select({bare});
    model.reveal();
    // A record with nothing to show must lead to no call at all, not to a call with an empty list.
    EXPECT_TRUE(actions.revealed.empty());

    select({withOutputs, destinationOnly, bare});
    model.reveal();
    // Everything goes out in a single call: two outputs of the first record, then the destination
    // of the second. `/dest` itself is missing because its outputs take its place.
    ASSERT_EQ(actions.revealed.size(), 1U);
    EXPECT_EQ(actions.revealed[0],
              (std::vector<Url>{Url::fileUrl("/dest/a"), Url::fileUrl("/dest/b"), Url::fileUrl("/other", true)}));
}

TEST_F(TaskCenterModelTest, RemoveTakesOnlyEndedRecordsAndEmptiesTheSelection) {
    const auto running = add(TaskState::running());
    const auto finished = add(TaskState::finished());
    select({running, finished});

    model.remove();
    ASSERT_EQ(tasks.records().size(), 1U);
    EXPECT_EQ(tasks.records()[0].id, running.id);
    // The running record survives in the history, yet it is no longer selected either.
    EXPECT_TRUE(model.selection().empty());
}

TEST_F(TaskCenterModelTest, ClearFinishedKeepsOnlyTheSelectionOfRemainingRecords) {
    const auto running = add(TaskState::running());
    // A cancelled record counts as finished for clearing.
    const auto finished = add(TaskState::cancelled());
    select({running, finished});

    model.clearFinished();
    ASSERT_EQ(tasks.records().size(), 1U);
    // Unlike after remove(), the surviving record stays selected; only the id that left the
    // history is dropped.
    EXPECT_EQ(model.selection(), TaskCenterModel::Selection{running.id});
}

TEST_F(TaskCenterModelTest, OpeningARowActsByItsState) {
    auto finished = add(TaskState::finished());
    finished.destination = Url::fileUrl("/dest", true);
    add(finished);
    const auto cancelled = add(TaskState::cancelled());
    const auto other = add(TaskState::failed("x"));
    auto failedCreate = add(TaskState::failed("disk full"), "out.7z");
    failedCreate.kind = TaskKind::create;
    add(failedCreate);
    QWidget window;

    // Starts from a different record, so that the check below proves that opening a row moves the
    // selection to it.
    select({other});
    model.open(cancelled, &window);
    model.open(finished, &window);
    EXPECT_EQ(model.selection(), TaskCenterModel::Selection{finished.id});
    // One entry for two opened rows: the cancelled record reveals nothing.
    EXPECT_EQ(actions.revealed, std::vector<std::vector<Url>>{{Url::fileUrl("/dest", true)}});

    model.open(failedCreate, &window);
    // The report is presented from a coroutine, so it may arrive only after open() has returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !actions.reports.empty(); }, 30000));
    const auto &[report, parent] = actions.reports[0];
    EXPECT_EQ(parent, &window);
    EXPECT_EQ(report.name, "out.7z");
    EXPECT_EQ(report.kind, ResultReportKind::create);
    EXPECT_EQ(report.destination, Url::fileUrl(homeFolder()->string(), true)) << "no destination: the home folder";
    // The record keeps only a reason text, so the report's single failure is built from it: the
    // record's own name as the entry, and an engine error carrying the reason.
    ASSERT_EQ(report.result.failures.size(), 1U);
    EXPECT_EQ(report.result.failures[0].entryName, "out.7z");
    EXPECT_EQ(report.result.failures[0].error, ArchiveError::engineFailed(EngineID::libarchive, -1, "disk full"));
    EXPECT_EQ(actions.reports.size(), 1U) << "a cancelled record reports nothing";
}

TEST_F(TaskCenterModelTest, AFailedRecordOpensTheReportOfItsKind) {
    // Splitting and joining have no report kind of their own here and are shown as extraction.
    const std::vector<std::pair<TaskKind, ResultReportKind>> cases{
        {TaskKind::extract, ResultReportKind::extract}, {TaskKind::create, ResultReportKind::create},
        {TaskKind::test, ResultReportKind::test},       {TaskKind::split, ResultReportKind::extract},
        {TaskKind::join, ResultReportKind::extract},
    };
    for (const auto &[taskKind, reportKind] : cases) {
        SCOPED_TRACE(std::string(rawValue(taskKind)));
        auto failed = add(TaskState::failed("x"));
        failed.kind = taskKind;
        add(failed);
        // Emptied each round, so that the wait below cannot be satisfied by the report of the
        // previous kind.
        actions.reports.clear();

        model.open(failed, nullptr);

        ASSERT_TRUE(QTest::qWaitFor([&] { return !actions.reports.empty(); }, 30000));
        EXPECT_EQ(actions.reports[0].first.kind, reportKind);
    }
}

// The report's buttons act: a retry runs the record again, "Show in File Manager" shows what it wrote.
TEST_F(TaskCenterModelTest, TheFailedRecordsReportDoesWhatTheUserChose) {
    auto failed = add(TaskState::failed("x"));
    // The payload makes the retry possible and the destination gives the reveal something to show,
    // so each choice could act.
    failed.payload = testPayload();
    failed.destination = Url::fileUrl("/dest", true);
    add(failed);
    QWidget window;
    const std::vector<ResultReportChoice> choices{ResultReportChoice::done, ResultReportChoice::retryFailed,
                                                  ResultReportChoice::showInFinder};
    for (const auto choice : choices) {
        SCOPED_TRACE(static_cast<int>(choice));
        actions.reports.clear();
        actions.retried.clear();
        actions.revealed.clear();
        actions.reportChoice = choice;

        model.open(failed, &window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !actions.reports.empty(); }, 30000));
        // The choice is acted on after the report has closed. The wait leaves time for that, and
        // for an action that should not happen to become visible.
        QTest::qWait(20);

        const bool retried = choice == ResultReportChoice::retryFailed;
        ASSERT_EQ(actions.retried.size(), retried ? 1U : 0U);
        if (retried) {
            EXPECT_EQ(actions.retried[0], std::make_pair(failed.id, static_cast<QWidget *>(&window)));
            Q_EMIT actions.finishOne();
            ASSERT_TRUE(QTest::qWaitFor([&] { return actions.openRetries == 0; }, 30000));
        }
        // Closing the report or choosing the retry must reveal nothing.
        const auto revealed = choice == ResultReportChoice::showInFinder
                                  ? std::vector<std::vector<Url>>{{Url::fileUrl("/dest", true)}}
                                  : std::vector<std::vector<Url>>{};
        EXPECT_EQ(actions.revealed, revealed);
    }
}

TEST_F(TaskCenterModelTest, ProgressTextsComeFromLiveFiguresWhileTheJobRuns) {
    const auto running = add(TaskState::running());
    // The two samples lie 2,000,000 bytes apart and give 2,000,000 bytes a second. Of the
    // 10,000,000 bytes 7,000,000 remain, which is 3.5 seconds and is shown as 4. `running` was
    // copied before the report, so the live figures cannot come from the copy.
    report(running.id, 1'000'000, 3'000'000, 10'000'000);
    const auto paused = add(TaskState::paused());
    report(paused.id, 1'000'000, 3'000'000, 10'000'000);
    // Paused only once the figures are in: speed and remaining time give way to a dash, while the
    // processed bytes stay known.
    tasks.setState(paused.id, TaskState::paused());

    EXPECT_DOUBLE_EQ(*model.fraction(running), 0.3);
    EXPECT_EQ(model.speedText(running), ByteCountFormatter::fileStyle(2'000'000) + "/s");
    EXPECT_EQ(model.remainingText(running), L10n::format("tasks.remaining %lld", {std::int64_t{4}}));
    EXPECT_EQ(model.processedText(running), ByteCountFormatter::fileStyle(3'000'000));
    EXPECT_EQ(model.totalText(running), ByteCountFormatter::fileStyle(10'000'000));

    EXPECT_EQ(model.speedText(paused), "\u2014");
    EXPECT_EQ(model.remainingText(paused), "\u2014");
    EXPECT_EQ(model.processedText(paused), ByteCountFormatter::fileStyle(3'000'000));
}

// Forged sizes in an archive make any rate possible; the texts stay within the figures a formatter can take.
TEST_F(TaskCenterModelTest, HugeLiveFiguresAreShownAtTheLargestFigure) {
    const auto running = add(TaskState::running());
    // Nothing is left to do after the second sample, so the remaining time is 0 even though the
    // speed is capped.
    report(running.id, 0, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(model.speedText(running), ByteCountFormatter::fileStyle(9'000'000'000'000'000'000) + "/s");
    EXPECT_EQ(model.remainingText(running), L10n::format("tasks.remaining %lld", {std::int64_t{0}}));
}

TEST_F(TaskCenterModelTest, FractionAndByteCountsOfRecordsWithoutLiveFigures) {
    auto finishedEmpty = add(TaskState::finished());
    auto overrun = add(TaskState::running());
    // A single sample of 12 bytes out of 10: the fraction is capped at 1.0, and there is no
    // earlier sample to work out a speed from.
    tasks.setProgress(overrun.id, {.completedBytes = 12, .totalBytes = 10});
    auto stored = add(TaskState::failed("x"));
    stored.processedBytes = 30;
    stored.totalBytes = 20;
    add(stored);
    const auto unknown = add(TaskState::failed("x"));

    EXPECT_EQ(model.fraction(finishedEmpty), 1.0);
    EXPECT_EQ(model.fraction(overrun), 1.0);
    // 30 of 20 bytes gives 1.5 here; the table's delegate clamps it when it draws the bar.
    EXPECT_EQ(model.fraction(stored), 1.5) << "stored counts are not capped";
    // No bar for a job that has not started, or that ended without writing anything.
    for (auto state : {TaskState::queued(), TaskState::cancelled(), TaskState::finished()}) {
        auto wroteNothing = add(state);
        wroteNothing.totalBytes = 20;
        // The flag sets this finished record apart from the one above, which has no bytes either
        // but counts as complete with 1.0.
        wroteNothing.skippedEverything = state == TaskState::finished();
        SCOPED_TRACE(static_cast<int>(wroteNothing.state.kind()));
        EXPECT_EQ(model.fraction(add(wroteNothing)), std::nullopt);
    }
    // Without a known total there is neither a fraction nor a byte text, only dashes.
    EXPECT_EQ(model.fraction(unknown), std::nullopt);
    EXPECT_EQ(model.totalText(unknown), "\u2014");
    EXPECT_EQ(model.processedText(unknown), "\u2014");
    EXPECT_EQ(model.speedText(overrun), "\u2014") << "no speed before a second sample";
}

TEST_F(TaskCenterModelTest, QueueCompletionReadsByPrecedenceAndWritesTheWholeValue) {
    struct Case {
        PostActions stored;
        QueueCompletion shown;
    };
    // Where several actions are stored, one choice is shown: notifying wins over the sound, and
    // quitting over notifying. Opening the destination or trashing the source has no choice here
    // and reads as none.
    const std::vector<Case> cases{
        {{}, QueueCompletion::none},
        {{.openDestination = true, .trashSource = true}, QueueCompletion::none},
        {{.playSound = true}, QueueCompletion::sound},
        {{.playSound = true, .notify = true}, QueueCompletion::notify},
        {{.notify = true, .quit = true}, QueueCompletion::quit},
    };
    for (const auto &item : cases) {
        // Written straight into the fake without its signal, so the model has to read the stored
        // value on each request.
        actions.completion = item.stored;
        EXPECT_EQ(model.queueCompletion(), item.shown);
    }

    // The last case left notify and quit stored; both must be gone afterwards, because the choice
    // replaces the value and is not merged into it.
    model.setQueueCompletion(QueueCompletion::sound);
    EXPECT_EQ(actions.completion, (PostActions{.playSound = true}));
    model.setQueueCompletion(QueueCompletion::none);
    EXPECT_EQ(actions.completion, PostActions{});
    for (const auto choice : allQueueCompletions) {
        // Converting each choice to actions and back has to return the same choice, or the setting
        // would change just by being read again.
        EXPECT_EQ(queueCompletion(postActions(choice)), choice);
    }
}

} // namespace
} // namespace kestro
