/*
 * Checks what happens when the job queue runs empty: the chosen actions run once, in a fixed
 * order, and the choice is then cleared. Most tests run no real job but add and finish records in
 * the task history, whose change sets off the drain. The last two go further, with a password flow
 * held open by hand and a job that loops until it is cancelled. Actions are read from the
 * harness's recorder, while a real quit of the environment is merely counted.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QCoro/QCoroTimer>
#include <QTest>
#include <gtest/gtest.h>

#include "Base/Concurrency/SpawnOnMain.h"
#include "EnvironmentHarness.h"
#include "JobTestSupport.h"
#include "KestroCore/L10n.h"
#include "KestroEngine/JobControl.h"
#include "Services/Jobs/JobCoordinator.h"
#include "Services/Jobs/JobQueue.h"
#include "Services/Stores/TaskHistoryStore.h"

namespace kestro {
namespace {

using testing::EnvironmentHarness;

// A random id keeps records apart when one test adds several of them.
TaskRecord activeRecord(TaskState state) {
    return {
        .id = Uuid::random(), .kind = TaskKind::extract, .name = "job", .state = std::move(state), .createdAt = now()};
}

// Ends one running job in the history, which drains the queue when no other record is active.
void endRunningJob(AppEnvironment &environment) {
    // Finishing goes by id, so the record is kept at hand after it has been added. The drain is
    // handled within finish, and callers check its effects without waiting.
    const auto record = activeRecord(TaskState::running());
    environment.tasks().add(record);
    environment.tasks().finish(record.id, TaskState::finished());
}

TEST(QueueCompletion, RunsTheChosenActionsOnceInOrderWhenTheQueueDrains) {
    struct Case {
        PostActions choice;
        std::vector<std::string> calls;
    };
    // Each case pairs a choice with the calls expected. The third sets all three effective actions
    // and so fixes their order: sound, notification, quit.
    const std::vector<Case> cases{
        {{}, {}},
        {{.notify = true}, {"notify"}},
        {{.playSound = true, .notify = true, .quit = true}, {"sound", "notify", "quit"}},
        // Revealing and trashing count as a choice but do nothing when the queue drains.
        {{.openDestination = true, .trashSource = true}, {}},
    };
    for (const auto &[choice, calls] : cases) {
        // A new harness for each case starts with an empty list of calls.
        EnvironmentHarness harness;
        const auto environment = harness.make();
        environment->setQueueCompletion(choice);
        endRunningJob(*environment);
        EXPECT_EQ(harness.actions->calls, calls);
        EXPECT_EQ(environment->queueCompletion(), PostActions{}) << "a one-shot choice";
        // Drains the same environment again. The list must stay as it was, for example one
        // "notify" and not two.
        endRunningJob(*environment);
        EXPECT_EQ(harness.actions->calls, calls) << "nothing runs at the next drain";
    }
}

TEST(QueueCompletion, NotificationNamesTheProgramAndTheFinishedQueue) {
    EnvironmentHarness harness;
    const auto environment = harness.make();
    environment->setQueueCompletion({.notify = true});
    endRunningJob(*environment);
    ASSERT_EQ(harness.actions->notifications.size(), 1U);
    EXPECT_EQ(harness.actions->notifications[0].first, L10n::string("app.name"));
    EXPECT_EQ(harness.actions->notifications[0].second, L10n::string("notification.queueDone"));
    // Comparing with the lookup alone would also pass if the lookup gave back its own key, so the
    // text must differ from the key.
    EXPECT_NE(harness.actions->notifications[0].second, "notification.queueDone");
}

TEST(QueueCompletion, WaitsWhileAPausedJobRemains) {
    EnvironmentHarness harness;
    const auto environment = harness.make();
    environment->setQueueCompletion({.playSound = true});
    // A paused record still counts as active, so finishing the other job does not drain the queue
    // and the choice is kept.
    const auto paused = activeRecord(TaskState::paused());
    environment->tasks().add(paused);
    endRunningJob(*environment);
    EXPECT_TRUE(harness.actions->calls.empty());
    EXPECT_EQ(environment->queueCompletion(), PostActions{.playSound = true});
}

// The first attempt of an encrypted archive ends its record and asks for the password: the queue has drained, but
// the flow is still open, and the chosen quit waits for it.
TEST(QueueCompletion, WaitsForAFlowStillAskingForItsPassword) {
    EnvironmentHarness harness;
    const auto environment = harness.make();
    auto &jobs = environment->jobs();
    // Stands in for the real test operation and demands a password at once, so the archive named
    // below need not exist.
    jobs.operations.test = [](const ListResult &, const std::optional<std::string> &,
                              const TestOperation::ProgressCallback &,
                              const ExecutionPlan &) -> TestResult { throw ArchiveError::passwordRequired(); };
    bool asked = false;
    bool answered = false;
    jobs.passwordPrompt = [&](std::string, PasswordPromptReason, PasswordPromptAction,
                              JobCoordinator::Window) -> QCoro::Task<std::optional<PasswordAnswer>> {
        asked = true;
        // Polls in short sleeps that give control back to the event loop, which keeps the question
        // open while the test body goes on. Returning no answer then ends the flow without another
        // attempt.
        while (!answered) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
        co_return std::nullopt;
    };
    environment->setQueueCompletion({.quit = true});
    bool ended = false;
    // The flow runs in the event loop while the body waits below. The coroutine refers to locals
    // of the test, so the test waits for ended before it returns.
    spawnOnMain([&]() -> QCoro::Task<> {
        co_await jobs.test(testing::sharedListingOf(Url::fileUrl("/data/locked.7z")), std::nullopt, nullptr);
        ended = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 30000));
    // Leaves time for a quit that comes too early to be recorded.
    QTest::qWait(20);
    EXPECT_TRUE(harness.actions->calls.empty()) << "the question is still open";

    answered = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return harness.actions->calls == std::vector<std::string>{"quit"}; }, 30000));
}

TEST(QueueCompletion, QuittingCancelsTheJobsBeforeTheApplicationEnds) {
    EnvironmentHarness harness;
    const auto environment = harness.make();
    // Atomic because the job sets them from a worker thread while the test thread reads them.
    std::atomic<bool> started = false;
    std::atomic<bool> stopped = false;
    const auto id = Uuid::random();
    environment->queue().submit(id, "long job", [&]() -> JobOutcome {
        started = true;
        try {
            for (;;) {
                // The loop has no exit of its own: a cancelled job leaves it through the exception
                // thrown here.
                JobControl::checkpointArchive();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } catch (...) {
            stopped = true;
            // Passed on so that the queue learns how the job ended; swallowing it would hide the
            // cancellation.
            throw;
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 30000));
    environment->quit();
    // The second request arrives while the first is still under way and must not end the
    // application twice.
    environment->quit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.applicationQuits > 0; }, 30000));
    // Checked as soon as the quit has been counted, so it shows that the job had stopped by then.
    EXPECT_TRUE(stopped);
    EXPECT_EQ(harness.applicationQuits, 1);
}

} // namespace
} // namespace kestro
