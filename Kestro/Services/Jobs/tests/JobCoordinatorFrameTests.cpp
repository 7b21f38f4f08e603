/*
 * Drives a JobCoordinator, held by a CoordinatorHarness, through its access requests and its
 * recorded runs, and compares what reaches the file broker, the task records, the progress entries
 * and the queue. A run is usually started with spawnOnMain, which fills an optional once the run
 * returns, while the test spins the event loop with qWaitFor. A closed Gate keeps a job running
 * for as long as the test needs to look at it or to press pause and cancel. The coroutines and
 * jobs hold references to the test's locals, so a run has to end before its test returns.
 */
#include <chrono>
#include <coroutine>
#include <stdexcept>

#include <QCoro/QCoroTimer>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "Base/Concurrency/MainThreadAnswer.h"
#include "CoordinatorHarness.h"
#include "JobTestSupport.h"

namespace kestro {
namespace {

using testing::awaitTask;
using testing::CoordinatorHarness;
using testing::Gate;
using Need = std::pair<FileAccessNeed, std::string>;

// The grant is reduced to its size because it lives in this coroutine's frame: it is released when
// the coroutine ends, so a caller that has the count no longer has the access. The lists are taken
// by value so that the frame owns them across the suspension.
QCoro::Task<std::optional<std::size_t>> grantCount(JobCoordinator &coordinator, std::vector<Url> read,
                                                   std::vector<Url> write) {
    auto grant = co_await coordinator.access(std::move(read), std::move(write), nullptr);
    // Refused access gives nullopt, which stays distinct from 0, the count of a granted request
    // that named no path.
    co_return grant ? std::optional(grant->size()) : std::nullopt;
}

// A task that gives no answer in time fails the test that waits for it, and may still end safely afterwards.
TEST(CoordinatorHarnessTask, NoAnswerInTimeFailsTheTest) {
    // The task needs 300 ms and is given 20, so the wait gives up while this coroutine is still
    // asleep.
    const auto late = []() -> QCoro::Task<int> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(300));
        co_return 1;
    };
    // The outer macro expects exactly one failure, and one that mentions "no answer". The inner
    // EXPECT_THROW must therefore hold, as its own failure would be a second one: with no value to
    // return, awaitTask has to throw.
    EXPECT_NONFATAL_FAILURE(EXPECT_THROW(awaitTask<int>(late, std::chrono::milliseconds(20)), std::runtime_error),
                            "no answer");
    // Spins the event loop past the 300 ms mark, so the abandoned coroutine wakes and finishes
    // here and not in the middle of a later test.
    QTest::qWait(400);
}

// Three reads and two writes shrink to two requests. The "/data/./in" spelling is the same path as
// "/data/in", and a path found in both lists is asked for once, for writing. The order is that of
// the write list: out, then in.
TEST(JobCoordinatorAccess, AsksEachPathOnceWrittenOnesFirst) {
    CoordinatorHarness harness;
    const auto folder = Url::fileUrl("/data/in", true);
    const auto sameFolder = Url::fileUrl("/data/./in", true);
    const auto out = Url::fileUrl("/data/out", true);
    const auto granted = awaitTask<std::optional<std::size_t>>([&] {
        return grantCount(harness.coordinator, {folder, sameFolder, out}, {out, folder});
    });
    EXPECT_EQ(granted, 2U);
    EXPECT_EQ(harness.broker.asked,
              (std::vector<Need>{{FileAccessNeed::write, "/data/out"}, {FileAccessNeed::write, "/data/in"}}));
    // Both paths have been given back by now, because the grant ended together with grantCount's
    // frame.
    EXPECT_EQ(harness.broker.stopped.size(), 2U);

    // An empty request succeeds with an empty grant; it is not treated as a refusal.
    EXPECT_EQ(awaitTask<std::optional<std::size_t>>([&] { return grantCount(harness.coordinator, {}, {}); }), 0U);
}

// The paths are asked for in order and the first refusal ends the asking: "/a" is granted, "/b" is
// refused, and "/c" does not reach the broker.
TEST(JobCoordinatorAccess, ARefusalGivenUpStopsWhatWasGrantedAndRecordsNothing) {
    CoordinatorHarness harness;
    harness.broker.refused = {"/b"};
    auto job = CoordinatorHarness::job("never", [] { return JobOutcome::extracted({}); });
    job.read = {Url::fileUrl("/a"), Url::fileUrl("/b"), Url::fileUrl("/c")};
    // A run without a value means that the job did not get as far as a record. A job that fails
    // while working does return a run, with the error inside it.
    EXPECT_FALSE(harness.run(std::move(job)).has_value());
    EXPECT_EQ(harness.broker.asked, (std::vector<Need>{{FileAccessNeed::read, "/a"}, {FileAccessNeed::read, "/b"}}));
    // Just "/a" had been granted, so it is the one path to give back.
    EXPECT_EQ(harness.broker.stopped, std::vector<std::string>{"/a"});
    EXPECT_EQ(harness.coordinator.lastError(), ArchiveError::permissionDenied("/b"));
    EXPECT_EQ(harness.errorsShown.size(), 1U);
    EXPECT_TRUE(harness.tasks.records().empty());
    EXPECT_TRUE(harness.progress.entries().empty());
}

TEST(JobCoordinatorAccess, TryingAgainAsksTheSamePathAndKeepsEarlierAccess) {
    CoordinatorHarness harness;
    harness.broker.refused = {"/b"};
    // Returning true asks for the refused path again. The refusal is lifted first, since the
    // second request would otherwise meet the same answer.
    harness.coordinator.errorPresenter = [&](ArchiveError, std::optional<Url>, std::optional<Url>,
                                             JobCoordinator::Window) -> QCoro::Task<bool> {
        // While the error is on show, "/a" must still be held: the retry goes on from "/b" and
        // does not start over.
        EXPECT_TRUE(harness.broker.stopped.empty());
        harness.broker.refused.clear();
        co_return true;
    };
    const auto granted = awaitTask<std::optional<std::size_t>>([&] {
        return grantCount(harness.coordinator, {Url::fileUrl("/a"), Url::fileUrl("/b")}, {});
    });
    EXPECT_EQ(granted, 2U);
    EXPECT_EQ(
        harness.broker.asked,
        (std::vector<Need>{{FileAccessNeed::read, "/a"}, {FileAccessNeed::read, "/b"}, {FileAccessNeed::read, "/b"}}));
}

// The first job is held at its gate so that the second has to wait behind it, which shows a
// running and a queued job side by side. The gates are then opened in turn to follow both to their
// end.
TEST(JobCoordinatorFrame, RecordsTheJobShowsItsProgressAndEndsBoth) {
    CoordinatorHarness harness;
    int opened = 0;
    int started = 0;
    harness.coordinator.openTaskCenter = [&] { ++opened; };
    harness.coordinator.taskStarted = [&] { ++started; };
    Gate first, second;
    const auto destination = Url::fileUrl("/data/out", true);

    // These stay empty until runRecorded returns, so a filled optional is the sign that the whole
    // run is over, not just its work.
    std::optional<JobCoordinator::FrameRun> firstRun, secondRun;
    spawnOnMain([&]() -> QCoro::Task<> {
        auto job = CoordinatorHarness::job("first.zip", first.work(JobOutcome::extracted(testing::jobResult(3))));
        job.destination = destination;
        job.payload = TaskPayload{TaskPayload::Test{Url::fileUrl("/data/first.zip")}};
        firstRun = co_await harness.coordinator.runRecorded(std::move(job));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.started(); }, 30000));
    ASSERT_EQ(harness.tasks.records().size(), 1U);
    // The id is copied out because the record's state is looked up again later, after the list has
    // grown.
    const auto firstId = harness.tasks.records()[0].id;
    // A job that starts alone shows its own progress entry, so the task center stays closed. The
    // second job gets a silent entry and opens the center instead, which makes the count 1 further
    // down.
    EXPECT_EQ(opened, 0);
    ASSERT_NE(harness.entry(firstId), nullptr);
    EXPECT_FALSE(harness.entry(firstId)->isSilent);

    spawnOnMain([&]() -> QCoro::Task<> {
        secondRun = co_await harness.coordinator.runRecorded(CoordinatorHarness::job("second.zip", second.work()));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.tasks.records().size() == 2; }, 30000));
    // This is a copy made while the job waits. It does not follow later changes, which is why the
    // running state is read afresh through harness.record.
    const auto secondRecord = harness.tasks.records()[1];
    // Queued while it waits behind the first job; running once the queue starts it.
    EXPECT_EQ(secondRecord.state, TaskState::queued());
    EXPECT_FALSE(second.started());
    EXPECT_FALSE(secondRecord.startedAt.has_value());
    ASSERT_NE(harness.entry(secondRecord.id), nullptr);
    EXPECT_TRUE(harness.entry(secondRecord.id)->isSilent);
    EXPECT_EQ(opened, 1);
    // The hook has run for both jobs although the second is still queued: it reports the recorded
    // task, not the start of its work.
    EXPECT_EQ(started, 2);

    // Ending the first job frees the queue for the second, whose gate then reports that it
    // started.
    first.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.started(); }, 30000));
    EXPECT_EQ(harness.record(secondRecord.id)->state, TaskState::running());
    second.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstRun && secondRun; }, 30000));
    // Records outlive their runs and keep the job's details, while the progress entries are gone
    // once both runs are over.
    const auto firstRecord = harness.record(firstId);
    EXPECT_EQ(firstRecord->kind, TaskKind::extract);
    EXPECT_EQ(firstRecord->name, "first.zip");
    EXPECT_EQ(firstRecord->destination, destination);
    EXPECT_EQ(firstRecord->payload, TaskPayload{TaskPayload::Test{Url::fileUrl("/data/first.zip")}});
    EXPECT_EQ(firstRecord->state, TaskState::finished());
    EXPECT_EQ(firstRun->id, firstId);
    EXPECT_TRUE(harness.progress.entries().empty());
}

// The state is decided by what was achieved. An error thrown by the work ends the record as
// cancelled or failed; a returned result fails it just when nothing succeeded and some entry
// failed.
TEST(JobCoordinatorFrame, EndsEachRecordByItsOwnOutcome) {
    const auto failure = [](const char *entry) { return EntryFailure{entry, ArchiveError::crcMismatch(entry)}; };
    struct Case {
        const char *name;
        JobQueue::Work work;
        TaskState expected;
    };
    const std::vector<Case> cases{
        {"cancelled", []() -> JobOutcome { throw ArchiveError::cancelled(); }, TaskState::cancelled()},
        {"refused", []() -> JobOutcome { throw ArchiveError::permissionDenied("/x"); },
         TaskState::failed(JobCoordinator::reasonLine(ArchiveError::permissionDenied("/x")))},
        {"nothing written",
         [=] {
             // Nothing succeeded and two entries failed, so the record fails, and the first
             // failure, "a", supplies the reason.
             return JobOutcome::extracted(testing::jobResult(0, {failure("a"), failure("b")}));
         },
         TaskState::failed(JobCoordinator::reasonLine(ArchiveError::crcMismatch("a")))},
        {"partly written",
         [=] {
             // The same two failures beside one success leave the record finished: partial results
             // count as an end, not as a failure.
             return JobOutcome::extracted(testing::jobResult(1, {failure("a"), failure("b")}));
         },
         TaskState::finished()},
        {"only skipped",
         [] {
             // Nothing was written here either, but a skip is no failure, so there is no reason to
             // fail the record with.
             return JobOutcome::extracted(testing::jobResult(0, {}, {{"a", EntrySkip::Reason::conflictSkipped}}));
         },
         TaskState::finished()},
        // Another flow's kind of outcome is no result of this one.
        {"foreign outcome", [=] { return JobOutcome::created(testing::jobResult(0, {failure("a")})); },
         TaskState::finished()},
    };
    CoordinatorHarness harness;
    // One harness serves all the cases and its records pile up, so each is found by the id its run
    // returned, not by its position.
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto run = harness.run(CoordinatorHarness::job(testCase.name, testCase.work));
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(harness.record(run->id)->state, testCase.expected);
    }
    const auto line = JobCoordinator::reasonLine(ArchiveError::permissionDenied("/x"));
    // The description and the reason are joined by a line break, in that order; the failed states
    // above are compared with this same text.
    EXPECT_EQ(line, ArchiveError::permissionDenied("/x").errorDescription() + "\n" +
                        ArchiveError::permissionDenied("/x").failureReason());
}

TEST(JobCoordinatorFrame, EachRunReturnsItsOwnJobsOutcomeWhateverTheLastFieldsHold) {
    CoordinatorHarness harness;
    // Both jobs have to be held at once. With room for one, the second gate would not report a
    // start and the wait below would run out.
    harness.queue.setConcurrencyLimit(2);
    Gate failing, succeeding;
    std::optional<JobCoordinator::FrameRun> failed, succeeded;
    spawnOnMain([&]() -> QCoro::Task<> {
        // The gate's work is called inside this job to block it until the gate opens; its outcome
        // is dropped and the error is thrown in its place.
        failed = co_await harness.coordinator.runRecorded(CoordinatorHarness::job("bad", [&]() -> JobOutcome {
            failing.work()();
            throw ArchiveError::crcMismatch("x");
        }));
    });
    spawnOnMain([&]() -> QCoro::Task<> {
        succeeded = co_await harness.coordinator.runRecorded(
            CoordinatorHarness::job("good", succeeding.work(JobOutcome::extracted(testing::jobResult(1)))));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return failing.started() && succeeding.started(); }, 30000));
    // Plants an unrelated error in the coordinator's shared field while both jobs run. A run that
    // took its answer from there would report a wrong password instead of its own outcome.
    harness.coordinator.setLastError(ArchiveError::wrongPassword());
    // The jobs end in the reverse of the order in which they were submitted, one after the other,
    // so neither result can be right just by being the latest.
    succeeding.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return succeeded.has_value(); }, 30000));
    failing.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.has_value(); }, 30000));
    EXPECT_NE(succeeded->result.outcome(), nullptr);
    EXPECT_EQ(*failed->result.error(), ArchiveError::crcMismatch("x"));
}

TEST(JobCoordinatorFrame, PauseResumeAndCancelReachTheRecordAndTheQueue) {
    CoordinatorHarness harness;
    Gate running, waiting;
    std::optional<JobCoordinator::FrameRun> runningRun, waitingRun;
    spawnOnMain([&]() -> QCoro::Task<> {
        runningRun = co_await harness.coordinator.runRecorded(CoordinatorHarness::job("a", running.work()));
    });
    // The first job must hold the queue before the second is submitted, or it would not be certain
    // which of them waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.started(); }, 30000));
    spawnOnMain([&]() -> QCoro::Task<> {
        waitingRun = co_await harness.coordinator.runRecorded(CoordinatorHarness::job("b", waiting.work()));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.tasks.records().size() == 2; }, 30000));
    const auto runningId = harness.tasks.records()[0].id;
    const auto waitingId = harness.tasks.records()[1].id;

    harness.coordinator.pause(runningId);
    EXPECT_EQ(harness.record(runningId)->state, TaskState::paused());
    EXPECT_TRUE(harness.entry(runningId)->isPaused) << "the floating panel shows the pause";
    // The task record changes within the call to pause, but the queue's own record may follow
    // later, so it is polled.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return harness.queue.record(runningId)->state.kind() == JobQueue::Record::State::Case::paused; }, 30000));
    harness.coordinator.resume(runningId);
    EXPECT_EQ(harness.record(runningId)->state, TaskState::running());
    EXPECT_FALSE(harness.entry(runningId)->isPaused);

    // A waiting job paused and resumed is queued again, not running.
    harness.coordinator.pause(waitingId);
    EXPECT_EQ(harness.record(waitingId)->state, TaskState::paused());
    harness.coordinator.resume(waitingId);
    EXPECT_EQ(harness.record(waitingId)->state, TaskState::queued());

    // Cancelling leaves the record as it is at first. The cancelled state is written when the run
    // ends, so the record still reads queued right after the call.
    harness.coordinator.cancel(waitingId);
    EXPECT_EQ(harness.record(waitingId)->state, TaskState::queued());
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitingRun.has_value(); }, 30000));
    EXPECT_EQ(harness.record(waitingId)->state, TaskState::cancelled());
    // The first job's gate is still closed here, so the waiting job was ended without getting a
    // turn in the queue.
    EXPECT_FALSE(waiting.started());
    running.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runningRun.has_value(); }, 30000));

    // Without a task history only the queue hears it.
    harness.coordinator.setTasks(nullptr);
    Gate unrecorded;
    std::optional<JobCoordinator::FrameRun> unrecordedRun;
    spawnOnMain([&]() -> QCoro::Task<> {
        unrecordedRun = co_await harness.coordinator.runRecorded(CoordinatorHarness::job("c", unrecorded.work()));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return unrecorded.started(); }, 30000));
    // With no history to read, the progress entry is where the job's id comes from. The two
    // earlier jobs have ended and left the list, so the one entry belongs to this job.
    ASSERT_EQ(harness.progress.entries().size(), 1U);
    const auto unrecordedId = harness.progress.entries()[0].id;
    harness.coordinator.pause(unrecordedId);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return harness.queue.record(unrecordedId)->state.kind() == JobQueue::Record::State::Case::paused; },
        30000));
    // The gate stays closed and the job stays paused, so the cancel alone has to end the run.
    harness.coordinator.cancel(unrecordedId);
    ASSERT_TRUE(QTest::qWaitFor([&] { return unrecordedRun.has_value(); }, 30000));
    // The count is still that of the two jobs run before the history was taken away.
    EXPECT_EQ(harness.tasks.records().size(), 2U);
}

// Suspends its awaiter until the test resumes the handle it leaves behind.
struct Suspension {
    // Points at a handle owned by the test, which has to outlive the suspension. The test resumes
    // it once; until then the coroutine stays parked.
    std::coroutine_handle<> *waiting;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { *waiting = handle; }
    void await_resume() const noexcept {}
};

// A pause or cancel pressed while the job's work is still being prepared (its plan, its inventory) is held and takes
// effect when the work reaches the queue: a paused job does not run until resumed, a cancelled one never runs.
TEST(JobCoordinatorFrame, PauseAndCancelAskedWhileTheWorkIsPreparedHoldForIt) {
    for (const bool cancelling : {false, true}) {
        SCOPED_TRACE(cancelling ? "cancel" : "pause");
        CoordinatorHarness harness;
        Gate gate;
        // The gate is open from the start, so the work would pass straight through once the queue
        // called it. Whether it started then tells simply whether the job was run.
        gate.open();
        std::coroutine_handle<> preparing;
        auto job = CoordinatorHarness::job("prepared", {});
        // The job is given empty work, and the real work comes from here, after the suspension.
        // The record exists by then, so there is an id to pause or cancel before the queue has
        // anything to run.
        job.prepare = [&](Uuid, JobCoordinator::ProgressHook) -> QCoro::Task<JobQueue::Work> {
            co_await Suspension{&preparing};
            co_return gate.work();
        };
        std::optional<JobCoordinator::FrameRun> run;
        spawnOnMain([&]() -> QCoro::Task<> { run = co_await harness.coordinator.runRecorded(std::move(job)); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(preparing); }, 30000));
        const auto id = harness.tasks.records()[0].id;

        if (cancelling) {
            harness.coordinator.cancel(id);
        } else {
            harness.coordinator.pause(id);
        }
        // Gives the request time to be taken in before the work exists; the longer wait after the
        // resume gives a job that ran too early time to show it.
        QTest::qWait(20);
        preparing.resume();
        QTest::qWait(50);
        EXPECT_FALSE(gate.started());
        if (cancelling) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return run.has_value(); }, 30000));
            EXPECT_EQ(*run->result.error(), ArchiveError::cancelled());
            EXPECT_EQ(harness.record(id)->state, TaskState::cancelled());
            continue;
        }
        EXPECT_EQ(harness.record(id)->state, TaskState::paused());
        EXPECT_EQ(harness.queue.record(id)->state.kind(), JobQueue::Record::State::Case::paused);
        EXPECT_FALSE(run.has_value());
        // The held pause is an ordinary one from here on: resuming lets the prepared work run to
        // its end.
        harness.coordinator.resume(id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.has_value(); }, 30000));
        EXPECT_TRUE(gate.started());
        EXPECT_EQ(harness.record(id)->state, TaskState::finished());
    }
}

// A job waiting for the user's answer on the main thread ends at once when cancelled; the prompt closing later
// changes nothing.
TEST(JobCoordinatorFrame, CancellingAJobWhosePromptIsOpenEndsItAtOnce) {
    CoordinatorHarness harness;
    // Stays open until the test closes it by resuming `promptOpen`.
    struct OpenPrompt {
        std::coroutine_handle<> *waiting;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { *waiting = handle; }
        void await_resume() const noexcept {}
    };
    std::coroutine_handle<> promptOpen;
    // Atomic because the job's work sets it away from the main thread while the test polls it
    // there.
    std::atomic<bool> asking = false;
    auto job = CoordinatorHarness::job("prompting", [&]() -> JobOutcome {
        asking = true;
        // Blocks the job until the prompt on the main thread answers. The last argument is the
        // answer for a job that cannot wait for it any longer, and the check below turns that into
        // the cancelled error.
        const auto decision = askOnMainThread<ConflictDecision>(
            [&]() -> QCoro::Task<ConflictDecision> {
                co_await OpenPrompt{&promptOpen};
                co_return ConflictDecision::overwrite;
            },
            ConflictDecision::cancel);
        if (decision == ConflictDecision::cancel) {
            throw ArchiveError::cancelled();
        }
        return JobOutcome::extracted({});
    });
    std::optional<JobCoordinator::FrameRun> run;
    spawnOnMain([&]() -> QCoro::Task<> { run = co_await harness.coordinator.runRecorded(std::move(job)); });
    // The flag is set before the prompt's coroutine has run, so the handle is awaited as well: it
    // must be there for the resume at the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asking && promptOpen; }, 30000));
    harness.coordinator.cancel(harness.tasks.records()[0].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.has_value(); }, 30000));
    EXPECT_EQ(*run->result.error(), ArchiveError::cancelled());
    EXPECT_EQ(harness.tasks.records()[0].state, TaskState::cancelled());
    // By now the run is over. Resuming lets the prompt's coroutine finish and hand over an answer
    // that nobody waits for, while the locals it refers to are still alive.
    promptOpen.resume();
}

} // namespace
} // namespace kestro
