/*
 * Takes one real archive through the coordinator as a recorded job, then checks quitting while
 * jobs run, wait or ask. The extraction test lists and plans up front and leaves just the
 * extraction to the queue. The shutdown tests spawn their flows, wait until a job is running or an
 * alert is open, and then start an OrderlyShutdown, whose callbacks check that everything had
 * ended by the time they were called.
 */
#include <filesystem>

#include <QApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

#include "CoordinatorHarness.h"
#include "JobTestSupport.h"
#include "KestroCore/ExtractPlanner.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroTesting/ScratchFolder.h"
#include "Services/Jobs/OrderlyShutdown.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::CoordinatorHarness;
using testing::Gate;

// A real archive, listed, planned and extracted as a recorded job through the queue.
TEST(JobEndToEnd, ARecordedExtractionWritesTheFilesAndEndsItsRecord) {
    testing::ScratchFolder scratch;
    scratch.write("input/docs/a.txt", "alpha\n");
    // Large enough to give the record's byte count a clear lower bound: the two files hold 200,006
    // bytes together, and at least 200,000 must be reported.
    scratch.write("input/docs/b.txt", std::string(200'000, 'b'));
    scratch.run("cd input && 7zz a ../docs.zip docs");
    const auto archive = Url::fileUrl((scratch / "docs.zip").string());
    const auto destination = Url::fileUrl((scratch / "out").string(), true);
    fs::create_directories(scratch / "out");

    const auto source = ArchiveSource::forFile(archive);
    const auto listing = ListOperation::run(source, std::nullopt, std::nullopt, {}, SevenZipDriver::shared());
    const auto plan = ExtractPlanner::plan(archive, listing.tree,
                                           ExtractOptions{.destination = ExtractDestination::custom(destination),
                                                          .conflictPolicy = ConflictPolicy::rename},
                                           EntrySelection::all());

    CoordinatorHarness harness;
    std::vector<JobProgress> reports;
    JobCoordinator::RecordedJob job;
    // One folder to read and one to write, which makes the two access requests counted at the end.
    job.read = {archive.deletingLastPathComponent()};
    job.write = {destination};
    job.kind = TaskKind::extract;
    job.name = "docs.zip";
    job.progressTitle = "docs.zip";
    job.destination = destination;
    // Preparing only builds the work; the extraction itself starts when the queue calls the
    // returned closure.
    job.prepare = [&](Uuid, JobCoordinator::ProgressHook progress) -> QCoro::Task<JobQueue::Work> {
        // Captured by copy, so the work holds its own source, listing, plan and progress hook
        // after this coroutine has finished.
        co_return [=]() {
            ExtractHooks hooks;
            hooks.progress = progress;
            const ExecutionPlan sequential(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::sequential, "");
            return JobOutcome::extracted(ExtractOperation::run(source, listing, plan, std::nullopt, hooks, {},
                                                               sequential, SevenZipDriver::shared()));
        };
    };
    const auto run = harness.run(std::move(job));

    ASSERT_TRUE(run.has_value());
    ASSERT_NE(run->result.outcome(), nullptr);
    // Looked up below the plan's own destination directory, which the planner chose from the
    // requested destination.
    EXPECT_EQ(testing::readFile(fs::path(plan.destinationDirectory.path()) / "docs/a.txt"), "alpha\n");
    const auto record = harness.record(run->id);
    EXPECT_EQ(record->state, TaskState::finished());
    EXPECT_FALSE(record->outputURLs.empty());
    EXPECT_GE(record->processedBytes, 200'000);
    // A finished job must leave the progress list, while its record stays.
    EXPECT_TRUE(harness.progress.entries().empty());
    EXPECT_EQ(harness.broker.asked.size(), 2U);
}

// Quitting cancels what still runs or waits, lets each job record its end, flushes, and only then quits.
TEST(OrderlyShutdown, CancelsEveryJobAndQuitsAfterTheyEnded) {
    CoordinatorHarness harness;
    Gate running, waiting;
    // Filled when each flow returns; the flush callback reads both to see that no flow is still
    // open.
    std::optional<JobCoordinator::FrameRun> runningRun, waitingRun;
    spawnOnMain([&]() -> QCoro::Task<> {
        runningRun = co_await harness.coordinator.runRecorded(CoordinatorHarness::job("a", running.work()));
    });
    spawnOnMain([&]() -> QCoro::Task<> {
        waitingRun = co_await harness.coordinator.runRecorded(CoordinatorHarness::job("b", waiting.work()));
    });
    // Both jobs must be recorded before the shutdown starts, the first one running and the second
    // one still queued, so that both kinds are cancelled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.started() && harness.tasks.records().size() == 2; }, 30000));

    std::vector<std::string> steps;
    OrderlyShutdown shutdown(
        harness.queue,
        [&] {
            steps.emplace_back("flush");
            // Checked at the moment of flushing: a flow still open here could record its end after
            // the flush.
            EXPECT_TRUE(runningRun && waitingRun);
        },
        [&] { steps.emplace_back("quit"); });
    shutdown.start();
    // Starting twice must still give one flush followed by one quit.
    shutdown.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps.size() == 2; }, 30000));
    EXPECT_EQ(steps, (std::vector<std::string>{"flush", "quit"}));
    for (const auto &record : harness.tasks.records()) {
        EXPECT_EQ(record.state, TaskState::cancelled());
    }
    // The queued job is recorded as cancelled without its work ever having begun.
    EXPECT_FALSE(waiting.started());
}

// Finds the first visible message box among the top-level widgets, or null. Visibility is checked
// because a hidden box can still be in that list.
QMessageBox *openAlert() {
    for (auto *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Quitting while an extraction asks about an existing file answers the prompt as cancelled: the question, the job and
// the flow all end before the program quits.
TEST(OrderlyShutdown, AnswersAnOpenConflictPromptBeforeQuitting) {
    CoordinatorHarness harness;
    harness.coordinator.operations.extract = [](const ListResult &, const ExtractPlan &plan,
                                                const std::optional<std::string> &, const ExtractHooks &hooks,
                                                const ExecutionPlan &) {
        // The hook returns only when the prompt is answered. Quitting answers it with `cancel`,
        // which is turned into the cancelled error that ends the job; any other answer would give
        // a result and fail the test.
        if (hooks.resolveConflict(plan.destinationDirectory.appendingPathComponent("a.txt")) ==
            ConflictDecision::cancel) {
            throw ArchiveError::cancelled();
        }
        return testing::jobResult(1);
    };
    const auto archive = Url::fileUrl("/data/in/docs.zip");
    JobCoordinator::ExtractRequest request{
        .listing = testing::sharedListingOf(archive),
        .options = ExtractOptions{.destination = ExtractDestination::custom(Url::fileUrl("/data/out", true)),
                                  .conflictPolicy = ConflictPolicy::ask}};
    std::optional<std::optional<JobResult>> extracted;
    spawnOnMain([&]() -> QCoro::Task<> {
        auto extraction = harness.coordinator.extract(std::move(request));
        extracted = co_await std::move(extraction);
    });
    // The shutdown has to begin with the question on screen, otherwise it would only cancel a job
    // that had not asked yet.
    ASSERT_TRUE(QTest::qWaitFor([] { return openAlert() != nullptr; }, 30000));

    bool quit = false;
    OrderlyShutdown shutdown(harness.queue, {}, [&] {
        quit = true;
        // Checked inside the callback, because the alert must be gone before quitting and not
        // merely soon after.
        EXPECT_EQ(openAlert(), nullptr);
    });
    shutdown.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quit; }, 30000));
    ASSERT_TRUE(extracted.has_value());
    // The flow ended, as the outer optional shows, but without a result.
    EXPECT_FALSE(extracted->has_value());
    EXPECT_EQ(harness.tasks.records().front().state, TaskState::cancelled());
}

} // namespace
} // namespace kestro
