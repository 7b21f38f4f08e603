/*
 * Runs the job coordinator's `create` with fake operations, so that no archive is written and a
 * test decides what the job returns or throws. `CreateHarness` installs the fakes, and its
 * `create` drives the coroutine to its end. The tests then compare the returned result with what
 * the user and the task list were told: report, toast, Trash, errors and records. An empty
 * optional stands for a job that gave no result.
 */
#include <coroutine>

#include <gtest/gtest.h>

#include "CoordinatorHarness.h"
#include "JobTestSupport.h"

namespace kestro {
namespace {

using testing::awaitTask;
using testing::CoordinatorHarness;

const Url input = Url::fileUrl("/data/in/report.txt");
using testing::outputFolder;

// Tests change a copy of this request, so what they don't set stays the same: one input, and
// "report.zip" in the output folder.
JobCoordinator::CreateRequest createRequest() {
    return {.inputs = {input}, .options = CreateOptions{.outputDirectory = outputFolder, .fileName = "report.zip"}};
}

struct CreateHarness : CoordinatorHarness {
    // `run` stands for the whole creation and sees just the plan. The workload estimate is
    // replaced too, because the inputs are made-up paths with nothing to measure.
    explicit CreateHarness(std::function<JobResult(const CreatePlan &)> run) {
        coordinator.operations.estimateWorkload = [](const std::vector<Url> &) {
            return CreateOperation::WorkloadEstimate{};
        };
        coordinator.operations.create = [run = std::move(run)](const CreatePlan &plan, const CreateHooks &,
                                                               const ExecutionPlan &) { return run(plan); };
    }
    // The request is taken by value and moved into the coroutine, so a test's own request is left
    // as it was.
    std::optional<JobResult> create(JobCoordinator::CreateRequest create = createRequest()) {
        return awaitTask<std::optional<JobResult>>([&] { return coordinator.create(std::move(create)); });
    }
};

TEST(JobCoordinatorCreate, AFailedVerificationIsOneMoreFailureAndOpensTheReport) {
    CreateHarness harness([](const CreatePlan &plan) {
        // The job itself lists no failed entry; the one failure expected below can come from the
        // verification alone.
        auto result = testing::jobResult(1, {}, {}, {plan.outputURL});
        result.verification = JobResult::Verification::failed(ArchiveError::crcMismatch("report.txt"));
        return result;
    });
    std::optional<JobResult> reported;
    harness.coordinator.reportPresenter = [&](std::string name, JobResult result, Url, ResultReportKind,
                                              JobCoordinator::Window) -> QCoro::Task<ResultReportChoice> {
        EXPECT_EQ(name, "report.zip");
        reported = std::move(result);
        co_return ResultReportChoice::done;
    };
    const auto result = harness.create();
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->failures.size(), 1U);
    EXPECT_EQ(result->failures.front().entryName, "report.zip");
    // The report gets the same result the caller gets, with the verification's failure already
    // added.
    EXPECT_EQ(reported, result);
    EXPECT_EQ(harness.tasks.records().front().kind, TaskKind::create);
    EXPECT_EQ(harness.tasks.records().front().problemCount, 1);
}

// Items left out by the exclusion rules exist only in the sources: those are never trashed behind the user's back.
TEST(JobCoordinatorCreate, SourcesWithExcludedItemsAreKeptAndTheUserIsTold) {
    CreateHarness harness([](const CreatePlan &plan) {
        auto result = testing::jobResult(3, {}, {}, {plan.outputURL});
        // Stands in for the inventory: each rule left one item out.
        result.excludedItems = std::ssize(plan.options.excludePatterns);
        return result;
    });
    int confirmations = 0;
    harness.coordinator.trashConfirmation = [&](std::vector<std::string>, TrashMoment,
                                                JobCoordinator::Window) -> QCoro::Task<bool> {
        ++confirmations;
        co_return true;
    };
    auto excluding = createRequest();
    // Two patterns make the fake report two left-out items, which is enough to keep the sources.
    excluding.options.excludePatterns = {".git", "node_modules"};
    excluding.after.trashSource = true;
    ASSERT_TRUE(harness.create(excluding).has_value());
    EXPECT_TRUE(harness.actions->trashed.empty());
    EXPECT_EQ(harness.toastText().toStdString(), L10n::string("toast.trashKeptForExclusions"));

    auto plain = createRequest();
    // No patterns are added here, so the fake counts no left-out item and the sources may go.
    plain.after.trashSource = true;
    ASSERT_TRUE(harness.create(plain).has_value());
    // `create` can return while the move to the Trash is still under way; reading `trashed` before
    // the coordinator is idle could find it empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.coordinator.isIdle(); }, 30000)) << "the move to the Trash ends";
    EXPECT_EQ(harness.actions->trashed, std::vector<std::vector<Url>>{{input}});
    // One question for each of the two runs: the first was asked as well, although its sources
    // then stayed.
    EXPECT_EQ(confirmations, 2);
}

// A retry of a creation is a task of its own: the busy file leaves two records, the failed one and
// the one that worked. The other two errors leave one.
TEST(JobCoordinatorCreate, OnlyABusyFileIsRetriedAndACancelSaysSo) {
    struct Case {
        ArchiveError error;
        std::size_t records;
        bool succeeds;
    };
    for (const auto &[error, records, succeeds] :
         {Case{ArchiveError::fileBusy("/data/out/report.zip"), 2, true},
          Case{ArchiveError::permissionDenied("/data/out"), 1, false}, Case{ArchiveError::cancelled(), 1, false}}) {
        SCOPED_TRACE(std::string(error.caseName()));
        int runs = 0;
        CreateHarness harness([&, error](const CreatePlan &) -> JobResult {
            // A second run would succeed, so a job without a result shows that the retry was not
            // made, even though the harness answers yes to it.
            if (++runs == 1) {
                throw error;
            }
            return testing::jobResult(1);
        });
        harness.retryAfterError = true;
        EXPECT_EQ(harness.create().has_value(), succeeds);
        EXPECT_EQ(harness.tasks.records().size(), records);
        // The first error stays readable after a retry that succeeded.
        EXPECT_EQ(harness.coordinator.lastError(), error);
        // Compares two truths, so the cancel toast must appear for the cancel and must be absent
        // for the other two errors.
        EXPECT_EQ(harness.toastText().toStdString() == L10n::string("toast.cancelled"),
                  error == ArchiveError::cancelled());
    }
}

TEST(JobCoordinatorCreate, NoInputsDoNothing) {
    CreateHarness harness([](const CreatePlan &) { return JobResult{}; });
    auto empty = createRequest();
    empty.inputs.clear();
    EXPECT_FALSE(harness.create(empty).has_value());
    // The request ends before the broker is asked and before a task is recorded, so an empty one
    // leaves no trace.
    EXPECT_TRUE(harness.broker.asked.empty());
    EXPECT_TRUE(harness.tasks.records().empty());
}

} // namespace
} // namespace kestro
