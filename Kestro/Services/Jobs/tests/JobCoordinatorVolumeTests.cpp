/*
 * Runs split and join flows through the coordinator with the engine operation replaced in each
 * test, so no volume is written and only the handling around the operation is checked: the task
 * record, the toast, the error alert with its retry, the conflict prompt and the access to
 * folders. The split tests share one plan and go through runSplit; what varies is what the
 * replaced operation returns, throws or asks. The harness keeps the records, alerts and access
 * requests that the tests read afterwards.
 */
#include <coroutine>

#include <QPushButton>

#include <gtest/gtest.h>

#include "CoordinatorHarness.h"
#include "JobTestSupport.h"

namespace kestro {
namespace {

using testing::awaitTask;
using testing::CoordinatorHarness;

// The last path component reappears as the record's name and in the toast.
const Url source = Url::fileUrl("/data/in/movie.mkv");
using testing::outputFolder;

SplitPlan splitPlan() {
    // The `ask` policy fits the test that answers an output conflict through the prompt.
    return SplitPlan(source, 1000, outputFolder, OutputConflictPolicy::ask);
}

// Names the parts as movie.mkv.001, .002 and so on. The fixed "00" gives three digits only while
// `count` stays below ten: parts(7) ends at .007.
std::vector<Url> parts(int count) {
    std::vector<Url> urls;
    for (int part = 1; part <= count; ++part) {
        urls.push_back(Url::fileUrl("/data/out/movie.mkv.00" + std::to_string(part)));
    }
    return urls;
}

std::optional<JobResult> runSplit(CoordinatorHarness &harness) {
    return awaitTask<std::optional<JobResult>>([&] { return harness.coordinator.split(splitPlan(), nullptr); });
}

TEST(JobCoordinatorVolumes, ASplitRecordsItselfAndEndsWithACountingToastOnly) {
    CoordinatorHarness harness;
    harness.coordinator.operations.split = [](const SplitPlan &, const VolumeHooks &) {
        // The first argument is the count of succeeded entries, which the toast repeats; the last
        // becomes the result's output URLs.
        return testing::jobResult(7, {}, {}, parts(7));
    };
    const auto result = runSplit(harness);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->outputURLs, parts(7));
    EXPECT_EQ(harness.coordinator.lastResult(), result);

    // Asserted rather than expected, because front() on an empty list is undefined.
    ASSERT_EQ(harness.tasks.records().size(), 1U);
    const auto &record = harness.tasks.records().front();
    EXPECT_EQ(record.kind, TaskKind::split);
    EXPECT_EQ(record.name, "movie.mkv");
    EXPECT_EQ(record.destination, outputFolder);
    EXPECT_EQ(record.payload, (TaskPayload{TaskPayload::Split{source, 1000, outputFolder}}));
    EXPECT_EQ(record.state, TaskState::finished());

    EXPECT_EQ(harness.toastText().toStdString(), L10n::format("toast.split %lld %@", {7LL, "movie.mkv"}));
    // No post-action of any kind; the toast's button alone reveals every part.
    EXPECT_TRUE(harness.actions->calls.empty());
    harness.toast.toast()->findChild<QPushButton *>()->click();
    // The reveal may come after click() has returned, so it is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !harness.actions->revealed.empty(); }, 30000));
    // The outer vector holds one element per reveal call: a single call must carry all seven
    // parts.
    EXPECT_EQ(harness.actions->revealed, std::vector<std::vector<Url>>{parts(7)});
}

TEST(JobCoordinatorVolumes, AJoinIsNamedAfterTheJoinedFileAndItsAlertAfterTheFirstPart) {
    CoordinatorHarness harness;
    // The two ends have different names, so the test can tell which one the record takes
    // (backup.7z) and which one the alert is tied to (backup.7z.001).
    const JoinPlan plan(Url::fileUrl("/data/in/backup.7z.001"), Url::fileUrl("/data/out/backup.7z"),
                        OutputConflictPolicy::ask);
    harness.coordinator.operations.join = [](const JoinPlan &, const VolumeHooks &) -> JobResult {
        throw ArchiveError::damaged(DamageReason::truncated);
    };
    std::optional<Url> anchor;
    harness.coordinator.errorPresenter = [&](ArchiveError, std::optional<Url> archive, std::optional<Url>,
                                             JobCoordinator::Window) -> QCoro::Task<bool> {
        anchor = archive;
        // False declines the retry, so the failed join leaves just one record.
        co_return false;
    };
    EXPECT_FALSE(awaitTask<std::optional<JobResult>>([&] { return harness.coordinator.join(plan, nullptr); }));
    EXPECT_EQ(anchor, plan.firstPart);
    ASSERT_EQ(harness.tasks.records().size(), 1U);
    EXPECT_EQ(harness.tasks.records().front().name, "backup.7z");
    EXPECT_EQ(harness.tasks.records().front().kind, TaskKind::join);
    EXPECT_EQ(harness.coordinator.lastError(), ArchiveError::damaged(DamageReason::truncated));
}

// Retrying after the alert starts afresh only for a busy file; any other failure would just fail again.
TEST(JobCoordinatorVolumes, OnlyABusyFileIsRetriedFromTheAlert) {
    struct Case {
        ArchiveError error;
        // Expected number of task records: a retry is a fresh start with a record of its own, so
        // the busy file ends with two.
        std::size_t records;
        bool succeeds;
    };
    for (const auto &[error, records, succeeds] : {Case{ArchiveError::fileBusy("/data/in/movie.mkv"), 2, true},
                                                   Case{ArchiveError::permissionDenied("/data/out"), 1, false}}) {
        SCOPED_TRACE(std::string(error.caseName()));
        CoordinatorHarness harness;
        int runs = 0;
        // Only the first run throws. For the busy file, run 1 fails and run 2 returns two parts;
        // for the denied folder there is no run 2, so the flow ends empty.
        harness.coordinator.operations.split = [&, error](const SplitPlan &, const VolumeHooks &) -> JobResult {
            if (++runs == 1) {
                throw error;
            }
            return testing::jobResult(2, {}, {}, parts(2));
        };
        // Set for both cases, so the difference between them comes from the coordinator and not
        // from the answer to the alert.
        harness.retryAfterError = true;
        EXPECT_EQ(runSplit(harness).has_value(), succeeds);
        EXPECT_EQ(harness.tasks.records().size(), records);
        // One alert in either case: the second attempt at the busy file succeeds and shows none.
        EXPECT_EQ(harness.errorsShown, std::vector<ArchiveError>{error});
        // Every attempt's access is given back, the failed one's before the fresh start asks again.
        EXPECT_EQ(harness.broker.stopped.size(), harness.broker.asked.size());
    }
}

TEST(JobCoordinatorVolumes, ACancelledSplitSaysSoAndReturnsNothing) {
    CoordinatorHarness harness;
    harness.coordinator.operations.split = [](const SplitPlan &, const VolumeHooks &) -> JobResult {
        throw ArchiveError::cancelled();
    };
    EXPECT_FALSE(runSplit(harness).has_value());
    // The cancellation is kept as the last error although no alert is shown for it; the toast
    // alone tells the user.
    EXPECT_EQ(harness.coordinator.lastError(), ArchiveError::cancelled());
    EXPECT_EQ(harness.tasks.records().front().state, TaskState::cancelled());
    EXPECT_EQ(harness.toastText().toStdString(), L10n::string("toast.cancelled"));
    EXPECT_TRUE(harness.errorsShown.empty());
}

TEST(JobCoordinatorVolumes, AnOutputConflictMarksTheJobWaitingOnlyWhileItsPromptIsOpen) {
    CoordinatorHarness harness;
    harness.coordinator.operations.split = [](const SplitPlan &, const VolumeHooks &hooks) {
        // The hook hands the decision back as a plain return value, so the operation is held here
        // until the prompt coroutine has answered.
        const auto decision = hooks.resolveOutputConflict(parts(1).front());
        // The count carries the decision out of the job: 1 succeeded entry if `rename` arrived, 0
        // for anything else.
        return testing::jobResult(decision == ConflictDecision::rename ? 1 : 0, {}, {}, parts(1));
    };
    std::vector<bool> waitingWhileAsked;
    harness.coordinator.outputConflictPrompt = [&](Url url, JobCoordinator::Window) -> QCoro::Task<ConflictDecision> {
        EXPECT_EQ(url, parts(1).front());
        const auto &entries = harness.progress.entries();
        // Read inside the prompt, the moment at which the job has to be marked; the emptiness
        // check guards front().
        waitingWhileAsked.push_back(!entries.empty() && entries.front().isWaiting);
        co_return ConflictDecision::rename;
    };
    const auto result = runSplit(harness);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->succeededEntries, 1);
    // A single true also shows that the prompt was opened exactly once.
    EXPECT_EQ(waitingWhileAsked, std::vector<bool>{true});
}

TEST(JobCoordinatorVolumes, RefusedAccessRecordsAndRunsNothing) {
    CoordinatorHarness harness;
    // This is the split's output folder; refusing it has to end the flow before the operation
    // starts and before a record is made.
    harness.broker.refused = {"/data/out"};
    bool ran = false;
    harness.coordinator.operations.split = [&](const SplitPlan &, const VolumeHooks &) {
        ran = true;
        return JobResult{};
    };
    EXPECT_FALSE(runSplit(harness).has_value());
    EXPECT_FALSE(ran);
    EXPECT_TRUE(harness.tasks.records().empty());
}

} // namespace
} // namespace kestro
