/*
 * Checks that a stop request ends a running listing or quiet extraction without prompting or
 * alerting, whether or not its job checks for cancelling. Each test puts a HeldJob behind one of
 * the coordinator's operations and hands the flow to stopWhileRunning, which waits for the job to
 * run, requests the stop, releases the job and waits for the flow's answer. That order matters: a
 * job that ignores cancelling may surface its own error only after the stop was requested.
 */
#include <atomic>
#include <chrono>
#include <coroutine>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "CoordinatorHarness.h"
#include "JobTestSupport.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::CoordinatorHarness;

using testing::archive;

// A job that runs until the test lets it go: cancelled at a checkpoint when it heeds cancelling, else ending with
// `error` once released.
struct HeldJob {
    bool heedsCancel = true;
    // The listing test keeps this default: a missing password is what would normally call for a
    // prompt, so its count of zero prompts means something.
    ArchiveError error = ArchiveError::passwordRequired();
    // Atomic, like `released`, because the job's loop and the waiting test are on different
    // threads.
    std::atomic<bool> running = false;
    std::atomic<bool> released = false;

    // Being noreturn lets a lambda declared to return a ListResult or JobResult consist of this
    // call alone.
    [[noreturn]] void run() {
        running = true;
        while (!released) {
            if (heedsCancel) {
                JobControl::checkpointArchive();
            }
            std::this_thread::sleep_for(2ms);
        }
        throw error;
    }
};

// Runs `flow` until its job runs, stops it as a closing window would, and answers whether the flow ended.
template <typename Answer>
bool stopWhileRunning(HeldJob &job, std::stop_source &stop, std::function<QCoro::Task<Answer>()> flow,
                      std::optional<Answer> &answer) {
    // Spawned rather than awaited, so that control comes back here while the job is still held;
    // `answer` stays empty until the flow has ended.
    spawnOnMain([&]() -> QCoro::Task<> { answer.emplace(co_await flow()); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return job.running.load(); }, 30000));
    stop.request_stop();
    // Released only after the stop, so a job that ignores cancelling throws its error into a flow
    // that is already stopped.
    job.released = true;
    return QTest::qWaitFor([&] { return answer.has_value(); }, 60000);
}

TEST(JobCoordinatorStop, AStoppedListingEndsWithoutAskingOrAlerting) {
    for (const bool heedsCancel : {true, false}) {
        CoordinatorHarness harness;
        HeldJob job{.heedsCancel = heedsCancel};
        harness.coordinator.operations.list = [&](const ArchiveSource &, const std::optional<std::string> &,
                                                  const std::optional<NameEncoding> &,
                                                  const std::vector<NameEncoding> &) -> ListResult { job.run(); };
        int prompts = 0;
        harness.coordinator.passwordPrompt = [&](std::string, PasswordPromptReason, PasswordPromptAction,
                                                 JobCoordinator::Window) -> QCoro::Task<std::optional<PasswordAnswer>> {
            ++prompts;
            co_return std::nullopt;
        };
        std::stop_source stop;
        std::optional<std::optional<JobCoordinator::ListAnswer>> answer;
        ASSERT_TRUE(stopWhileRunning<std::optional<JobCoordinator::ListAnswer>>(
            job, stop,
            [&] {
                return harness.coordinator.list(ArchiveSource({archive}, std::nullopt), std::nullopt, std::nullopt, {},
                                                nullptr, stop.get_token());
            },
            answer))
            << heedsCancel;
        // Two endings pass: no answer at all, or an answer holding the cancelled error. std::get
        // throws if the answer holds a listing instead.
        if (answer->has_value()) {
            EXPECT_EQ(std::get<ArchiveError>(**answer), ArchiveError::cancelled()) << heedsCancel;
        }
        EXPECT_EQ(prompts, 0) << heedsCancel;
        EXPECT_TRUE(harness.errorsShown.empty()) << heedsCancel;
    }
}

TEST(JobCoordinatorStop, AStoppedQuietExtractionIsCancelledAndShowsNothing) {
    for (const bool heedsCancel : {true, false}) {
        CoordinatorHarness harness;
        HeldJob job{.heedsCancel = heedsCancel, .error = ArchiveError::crcMismatch("a.jpg")};
        harness.coordinator.operations.extract = [&](const ListResult &, const ExtractPlan &,
                                                     const std::optional<std::string> &, const ExtractHooks &,
                                                     const ExecutionPlan &) -> JobResult { job.run(); };
        std::stop_source stop;
        JobCoordinator::ExtractRequest request{
            .listing = testing::sharedListingOf(archive),
            .options = ExtractOptions{.destination = ExtractDestination::custom(Url::fileUrl("/data/out", true)),
                                      .conflictPolicy = ConflictPolicy::rename,
                                      .flattenSingleRoot = false},
            .quiet = true,
            .stop = stop.get_token()};
        // The outer optional tells whether the flow ended, the inner one whether it gave a result.
        std::optional<std::optional<JobResult>> answer;
        ASSERT_TRUE(stopWhileRunning<std::optional<JobResult>>(
            job, stop, [&] { return harness.coordinator.extract(request); }, answer))
            << heedsCancel;
        // Stricter than for the listing: even a job that ended with crcMismatch must leave no
        // result, since the stop came first.
        EXPECT_FALSE(answer->has_value()) << heedsCancel;
        EXPECT_TRUE(harness.errorsShown.empty()) << heedsCancel;
        EXPECT_TRUE(harness.toastText().isEmpty()) << heedsCancel;
    }
}

} // namespace
} // namespace kestro
