/*
 * Runs real jobs through a JobQueue and checks admission order, pausing, cancelling, limit
 * changes, recorded endings and teardown. Most tests submit work made by a Gate, which reports
 * that it started and then blocks, so the test decides when each job may go on. A ResultProbe
 * awaits the job's result in a main-thread task, and its wait, like waitFor, keeps the event loop
 * turning so that such tasks can progress. Checks that something did not happen come after an
 * event that proves the queue has moved on, or after a short fixed wait.
 */
#include <QTest>

#include <gtest/gtest.h>

#include "Base/Concurrency/MainThread.h"
#include "JobTestSupport.h"
#include "Services/Jobs/JobQueue.h"

namespace kestro {
namespace {

using testing::Gate;
using testing::isError;
using testing::ResultProbe;
using State = JobQueue::Record::State::Case;

// The id must be known to the queue, because the record is dereferenced without a check.
State stateOf(const JobQueue &queue, const Uuid &id) {
    return queue.record(id)->state.kind();
}

// Processes events while it polls and returns as soon as the condition holds; false means 60
// seconds passed without it.
bool waitFor(const std::function<bool()> &condition) {
    return QTest::qWaitFor(condition, 60000);
}

TEST(JobQueue, AdmitsInSubmissionOrderUpToTheLimit) {
    JobQueue queue(1);
    Gate a, b, c;
    const auto idA = queue.submit(Uuid::random(), "A", a.work());
    const auto idB = queue.submit(Uuid::random(), "B", b.work());
    const auto idC = queue.submit(Uuid::random(), "C", c.work());
    ResultProbe resultA(queue, idA), resultB(queue, idB), resultC(queue, idC);

    // A is inside its work and blocked at the gate from here on, so its state cannot move while
    // the next two lines read it.
    ASSERT_TRUE(waitFor([&] { return a.started(); }));
    EXPECT_EQ(stateOf(queue, idA), State::running);
    EXPECT_EQ(stateOf(queue, idB), State::queued);
    a.open();
    resultA.wait();
    ASSERT_TRUE(waitFor([&] { return b.started(); }));
    // B holds the only slot and its gate is still shut, so C cannot have been admitted yet.
    EXPECT_FALSE(c.started());
    EXPECT_EQ(queue.runningCount(), 1);
    b.open();
    c.open();
    resultB.wait();
    EXPECT_NE(resultC.wait().outcome(), nullptr);
    EXPECT_EQ(stateOf(queue, idC), State::finished);
}

TEST(JobQueue, PassesOverAPausedWaitingJobUntilItIsResumed) {
    JobQueue queue(1);
    Gate a, b, c;
    const auto idA = queue.submit(Uuid::random(), "A", a.work());
    const auto idB = queue.submit(Uuid::random(), "B", b.work());
    const auto idC = queue.submit(Uuid::random(), "C", c.work());
    ResultProbe resultA(queue, idA), resultB(queue, idB), resultC(queue, idC);

    // A still fills the single slot, so B is paused while waiting and has not begun its work.
    queue.pause(idB);
    EXPECT_EQ(stateOf(queue, idB), State::paused);
    a.open();
    resultA.wait();
    // C was submitted after B, so its start shows that the freed slot went past the paused job.
    ASSERT_TRUE(waitFor([&] { return c.started(); }));
    EXPECT_FALSE(b.started());
    c.open();
    resultC.wait();
    // The slot is now free and nothing else waits; the 20 ms give B a chance to start wrongly
    // before the check.
    QTest::qWait(20);
    EXPECT_FALSE(b.started());

    queue.resume(idB);
    EXPECT_TRUE(waitFor([&] { return b.started(); }));
    b.open();
    EXPECT_NE(resultB.wait().outcome(), nullptr);
}

TEST(JobQueue, APausedRunningJobKeepsItsSlotAndCancelFreesIt) {
    JobQueue queue(1);
    Gate a, b;
    const auto idA = queue.submit(Uuid::random(), "A", a.work());
    const auto idB = queue.submit(Uuid::random(), "B", b.work());
    ResultProbe resultA(queue, idA), resultB(queue, idB);
    ASSERT_TRUE(waitFor([&] { return a.started(); }));

    // The pause has to come before the gate opens. In the other order the work could pass its
    // checkpoint and finish before the pause took hold.
    queue.pause(idA);
    a.open(); // the work now waits at its checkpoint
    QTest::qWait(20);
    EXPECT_FALSE(resultA.arrived());
    // With a limit of 1, B starting here would mean that the paused A had given up its slot.
    EXPECT_FALSE(b.started());
    EXPECT_EQ(stateOf(queue, idA), State::paused);

    queue.cancel(idA);
    // The work is held at its checkpoint, so the cancel has to wake it there for this result to
    // arrive at all.
    EXPECT_TRUE(isError(resultA.wait(), ArchiveError::cancelled()));
    EXPECT_EQ(stateOf(queue, idA), State::cancelled);
    EXPECT_TRUE(waitFor([&] { return b.started(); }));
    b.open();
    resultB.wait();
    queue.resume(idA); // an ended job stays as it ended
    EXPECT_EQ(stateOf(queue, idA), State::cancelled);
}

TEST(JobQueue, ACancelledWaitingJobNeverRunsAndGivesItsSlotBack) {
    JobQueue queue(1);
    Gate a, b, c;
    const auto idA = queue.submit(Uuid::random(), "A", a.work());
    const auto idB = queue.submit(Uuid::random(), "B", b.work());
    const auto idC = queue.submit(Uuid::random(), "C", c.work());
    ResultProbe resultA(queue, idA), resultB(queue, idB), resultC(queue, idC);

    queue.cancel(idB);
    EXPECT_TRUE(isError(resultB.wait(), ArchiveError::cancelled()));
    EXPECT_EQ(stateOf(queue, idB), State::cancelled);
    // Only A may count as running: the cancelled B must neither take a slot nor be counted in one.
    EXPECT_TRUE(waitFor([&] { return queue.runningCount() == 1; }));
    a.open();
    resultA.wait();
    // When A ends, the slot has to reach C, although B stood before it in the queue.
    ASSERT_TRUE(waitFor([&] { return c.started(); }));
    c.open();
    resultC.wait();
    EXPECT_FALSE(b.started());
}

TEST(JobQueue, RaisingTheLimitAdmitsAtOnceAndLoweringItStopsNothing) {
    // A limit below 1 is raised to 1, so of the three jobs submitted below only one can run at
    // first.
    JobQueue queue(0);
    EXPECT_EQ(queue.concurrencyLimit(), 1);
    Gate gates[3];
    std::vector<Uuid> ids;
    for (auto &gate : gates) {
        ids.push_back(queue.submit(Uuid::random(), "job", gate.work()));
    }
    queue.setConcurrencyLimit(3);
    // Read without waiting: the two further jobs must be admitted inside setConcurrencyLimit
    // itself, not on a later turn of the event loop.
    EXPECT_EQ(queue.runningCount(), 3);
    ASSERT_TRUE(waitFor([&] { return gates[0].started() && gates[1].started() && gates[2].started(); }));

    // The limit becomes 1 while three jobs run. They keep running, and the late job gets a slot
    // only once all three have ended and the count is below 1.
    queue.setConcurrencyLimit(-4);
    EXPECT_EQ(queue.concurrencyLimit(), 1);
    Gate late;
    const auto idLate = queue.submit(Uuid::random(), "late", late.work());
    ResultProbe lateResult(queue, idLate);
    for (auto &gate : gates) {
        gate.open();
    }
    for (const auto &id : ids) {
        // The temporary probe lives until the end of this statement, so it is still there when the
        // task stores the result in it.
        ResultProbe(queue, id).wait();
    }
    EXPECT_TRUE(waitFor([&] { return late.started(); }));
    late.open();
    lateResult.wait();
}

TEST(JobQueue, RecordsHowTheWorkEndedAndAnswersTheSameTwice) {
    struct Case {
        const char *name;
        JobQueue::Work work;
        State state;
    };
    // An ArchiveError other than cancelled ends the job as failed, while an exception of a foreign
    // type is recorded as cancelled.
    const std::vector<Case> cases{
        {"returns", [] { return JobOutcome::tested({}); }, State::finished},
        {"cancelled", []() -> JobOutcome { throw ArchiveError::cancelled(); }, State::cancelled},
        {"crc", []() -> JobOutcome { throw ArchiveError::crcMismatch("a.txt"); }, State::failed},
        {"stray exception", []() -> JobOutcome { throw std::runtime_error("x"); }, State::cancelled},
    };
    JobQueue queue(4);
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto id = queue.submit(Uuid::random(), testCase.name, testCase.work);
        ResultProbe first(queue, id);
        first.wait();
        EXPECT_EQ(stateOf(queue, id), testCase.state);
        // Asked after the job has ended, so the queue must still hold the answer and not hand it
        // out just once.
        ResultProbe second(queue, id);
        EXPECT_EQ(second.wait().error() != nullptr, first.wait().error() != nullptr);
    }
    // The record is taken right after submitting and serves only for its id; the state is read
    // afresh once the job has ended.
    const auto failed = queue.record(queue.submit(Uuid::random(), "crc", cases[2].work));
    const auto unknown = Uuid::random();
    EXPECT_TRUE(isError(ResultProbe(queue, unknown).wait(), ArchiveError::notFound(unknown.text())));
    EXPECT_FALSE(queue.record(unknown).has_value());
    queue.pause(unknown); // changes nothing, throws nothing
    ResultProbe(queue, failed->id).wait();
    EXPECT_EQ(queue.record(failed->id)->state, JobQueue::Record::State::failed(ArchiveError::crcMismatch("a.txt")));
}

TEST(JobQueue, RunsEachAdmittedJobOnItsOwnThreadWithItsContextBound) {
    JobQueue queue(1);
    // Atomic because the job's thread writes them and the test's thread reads them.
    std::atomic<bool> bound = false;
    std::atomic<bool> offMain = false;
    const auto id = queue.submit(Uuid::random(), "context", [&] {
        bound = JobControl::current().control != nullptr && JobControl::current().stopToken.stop_possible();
        offMain = !isMainThread();
        return JobOutcome::tested({});
    });
    ResultProbe(queue, id).wait();
    EXPECT_TRUE(bound);
    EXPECT_TRUE(offMain);
    // The test's own thread still has no control, so the binding is confined to the thread that
    // runs the work.
    EXPECT_EQ(JobControl::current().control, nullptr);
}

TEST(JobQueue, DestroyingTheQueueCancelsItsJobs) {
    // The result and the gate are declared outside the queue's block because both are still used
    // while the queue is torn down and after it.
    std::optional<JobQueue::Result> result;
    Gate gate;
    bool asked = false;
    {
        JobQueue queue(1);
        const auto id = queue.submit(Uuid::random(), "held", gate.work());
        spawnOnMain([&, id]() -> QCoro::Task<> {
            asked = true;
            result.emplace(co_await queue.result(id));
        });
        // Leaving the block earlier could destroy the queue before the task has called result on
        // it. The flag is set directly before that call.
        ASSERT_TRUE(waitFor([&] { return asked && gate.started(); }));
    }
    // The gate is never opened, so only the queue's destruction can have ended the job.
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(isError(*result, ArchiveError::cancelled()));
}

} // namespace
} // namespace kestro
