/*
 * Drives the coordinator's steps after a job against a harness whose fake runner writes down each
 * call, so a test reads order, arguments and counts from harness.actions. The first tests pass
 * hand-made results straight to runPostActions, with no job behind them. The quit test runs two
 * real queue jobs, because quitting depends on which runs are still held. The last test covers the
 * question asked before trashing, first through a replaced alert presenter and then through the
 * coordinator's own hook.
 */
#include <gtest/gtest.h>

#include "AnsweringAlerts.h"
#include "CoordinatorHarness.h"
#include "JobTestSupport.h"
#include "KestroSupport/Log.h"

namespace kestro {
namespace {

using testing::awaitTask;
using testing::CoordinatorHarness;
using testing::Gate;

const Url archive = Url::fileUrl("/data/photos.zip");
const Url destination = Url::fileUrl("/data/photos", true);

// Has one output and nothing skipped, so it counts as a complete success; a test that needs a
// partial one copies it and adds a skip. Each call builds an equal value, so expectations can call
// it again.
JobResult completeSuccess() {
    return testing::jobResult(2, {}, {}, {Url::fileUrl("/data/photos/a.jpg")});
}

TEST(PostActions, RunInTheirFixedOrderAfterACompleteSuccess) {
    CoordinatorHarness harness;
    const PostActions all{
        .openDestination = true, .playSound = true, .notify = true, .trashSource = true, .quit = true};
    harness.coordinator.runPostActions(all, completeSuccess(), destination, {archive}, "notification.extracted %@",
                                       {std::string("photos.zip")});
    const auto &actions = *harness.actions;
    // Quit has to come last, since the steps before it need the program still running.
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"reveal", "sound", "notify", "trash", "quit"}));
    EXPECT_EQ(actions.revealed, std::vector<std::vector<Url>>{completeSuccess().outputURLs});
    EXPECT_EQ(actions.notifications[0].first, L10n::string("app.name"));
    EXPECT_EQ(actions.notifications[0].second, L10n::format("notification.extracted %@", {std::string("photos.zip")}));
    EXPECT_EQ(actions.trashed, std::vector<std::vector<Url>>{{archive}});
}

TEST(PostActions, RevealTheOutputsElseTheDestinationElseNothing) {
    CoordinatorHarness harness;
    const PostActions reveal{.openDestination = true};
    harness.coordinator.runPostActions(reveal, completeSuccess(), destination, {}, "notification.extracted %@", {});
    harness.coordinator.runPostActions(reveal, JobResult{}, destination, {}, "notification.extracted %@", {});
    harness.coordinator.runPostActions(reveal, JobResult{}, std::nullopt, {}, "notification.extracted %@", {});
    // The runner is called all three times: with the outputs, then with the destination because
    // JobResult{} has none, then with an empty list because there is no destination either.
    EXPECT_EQ(harness.actions->revealed,
              (std::vector<std::vector<Url>>{completeSuccess().outputURLs, {destination}, {}}));
}

TEST(PostActions, NothingRunsWithoutAChoiceOrARunnerAndNoTrashAfterAPartialSuccess) {
    CoordinatorHarness harness;
    ScopedLogCapture log;
    harness.coordinator.runPostActions(PostActions{}, completeSuccess(), destination, {archive}, "x", {});
    auto partial = completeSuccess();
    // One skipped entry is enough to keep the source archive, as its contents were not all
    // extracted.
    partial.skipped.push_back({"b.jpg", EntrySkip::Reason::conflictSkipped});
    harness.coordinator.runPostActions(PostActions{.trashSource = true}, partial, destination, {archive}, "x", {});
    // A complete success with trashing chosen but no source to trash must not reach the runner
    // either.
    harness.coordinator.runPostActions(PostActions{.trashSource = true}, completeSuccess(), destination, {}, "x", {});
    EXPECT_TRUE(harness.actions->calls.empty());
    EXPECT_TRUE(log.sink().records().empty());

    // The harness keeps its own hold on the fake, so its count can still be read after the
    // coordinator has let go of it.
    harness.coordinator.setPostActions(nullptr);
    harness.coordinator.runPostActions(PostActions{.quit = true}, completeSuccess(), destination, {}, "x", {});
    EXPECT_EQ(harness.actions->quits, 0);
}

TEST(PostActions, AFailedTrashIsLoggedAndTheRestStillRuns) {
    CoordinatorHarness harness;
    ScopedLogCapture log;
    harness.actions->trashError = std::make_error_code(std::errc::permission_denied);
    harness.coordinator.runPostActions(PostActions{.trashSource = true, .quit = true}, completeSuccess(), destination,
                                       {archive}, "x", {});
    EXPECT_TRUE(log.sink().contains("Move to Trash failed: POSIXError"));
    // Both the archive and the destination have "photos" in their paths, so this shows that the
    // log line names the kind of error and not the user's files.
    EXPECT_FALSE(log.sink().contains("photos"));
    EXPECT_EQ(harness.actions->calls, (std::vector<std::string>{"trash", "quit"}));
}

// Every job of one batch may ask to quit when it ends; the program quits only after the last of them.
TEST(PostActions, QuitWaitsForTheOtherJobsThatWillQuit) {
    CoordinatorHarness harness;
    // Two slots let the fast job run while the gate holds the slow one; with one slot it would
    // wait behind the slow job.
    harness.queue.setConcurrencyLimit(2);
    Gate slow;
    std::optional<JobCoordinator::FrameRun> slowRun;
    spawnOnMain([&]() -> QCoro::Task<> {
        auto job = CoordinatorHarness::job("slow", slow.work(JobOutcome::extracted(completeSuccess())));
        job.quitsAfter = true;
        slowRun = co_await harness.coordinator.runRecorded(std::move(job));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.started(); }, 5000));

    auto fast = CoordinatorHarness::job("fast", [] { return JobOutcome::extracted(completeSuccess()); });
    fast.quitsAfter = true;
    {
        // The inner block keeps the fast run alive during its post-actions and releases it at the
        // brace, while the slow run is still held.
        auto fastRun = harness.run(std::move(fast));
        harness.coordinator.runPostActions(PostActions{.quit = true}, completeSuccess(), destination, {}, "x", {});
    }
    // Lets the event loop turn, so that a quit queued too early would show up in the count.
    QTest::qWait(20);
    EXPECT_EQ(harness.actions->quits, 0);

    slow.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return slowRun.has_value(); }, 5000));
    slowRun.reset(); // the slow job failed to reach its post-actions, say: its flow simply ends
    // Releasing the last run carries out the quit that the fast job asked for earlier, and does so
    // exactly once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return harness.actions->quits == 1; }, 5000));
}

TEST(PostActions, TheTrashIsConfirmedOnlyByItsOwnButton) {
    CoordinatorHarness harness;
    // Button 0 is the trash action and gives true; button 1 is Cancel, and no value stands for an
    // alert closed without a button, so both give false.
    for (const auto &[answer, confirmed] :
         std::vector<std::pair<std::optional<std::size_t>, bool>>{{0, true}, {1, false}, {std::nullopt, false}}) {
        const auto alerts = std::make_shared<testing::AnsweringAlerts>(answer);
        const auto previous = AlertPresenter::replace(alerts);
        EXPECT_EQ(awaitTask<bool>([&] { return harness.coordinator.confirmTrash("photos.zip", nullptr); }), confirmed);
        // Put back before the ASSERT below, which leaves the test on failure and would otherwise
        // keep the fake presenter installed for later tests.
        AlertPresenter::replace(previous);
        ASSERT_EQ(alerts->shown.size(), 1U);
        EXPECT_EQ(alerts->shown[0].message, L10n::format("trash.confirm.title %@", {std::string("photos.zip")}));
        EXPECT_EQ(alerts->shown[0].buttons,
                  (std::vector<std::string>{L10n::string("trash.confirm.action"), L10n::string("common.cancel")}));
    }

    // Once set, this hook decides in place of the alert; comparing the name shows that the
    // argument reaches it and that its answer comes back.
    harness.coordinator.trashConfirmation = [](std::string name, JobCoordinator::Window) -> QCoro::Task<bool> {
        co_return name == "yes.zip";
    };
    EXPECT_TRUE(awaitTask<bool>([&] { return harness.coordinator.confirmTrash("yes.zip", nullptr); }));
}

} // namespace
} // namespace kestro
