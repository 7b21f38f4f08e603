// The listing flow (a light job: no record, no progress entry) and the recorded test flow, both around the
// password loop.
#include <algorithm>
#include <utility>

#include "KestroCore/PerformancePolicy.h"
#include "KestroCore/WorkloadProfile.h"
#include "Services/Jobs/JobCoordinator.h"
#include "Services/Jobs/ResultReportKind.h"

namespace kestro {

// Both flows gain access to the archive's folder, then give runPasswordLoop an attempt that runs
// one job for the password it is handed, and sort what the loop returns. A listing goes straight
// to the queue and leaves its errors to the caller; a test goes through runRecorded, notes its
// failures and presents the last one itself. An empty answer means that the flow ended without a
// result. A typed password reaches remember only after a job has delivered its listing or test
// result.
QCoro::Task<std::optional<JobCoordinator::ListAnswer>>
JobCoordinator::list(ArchiveSource source, std::optional<std::string> password,
                     std::optional<NameEncoding> encodingOverride, std::vector<NameEncoding> candidates, Window window,
                     std::stop_token stop) {
    // Lives as long as the coroutine, prompts included. A password save that outlasts the flow
    // takes an OpenFlow of its own in remember.
    const OpenFlow flowIsOpen(*this);
    // Named first: GCC mishandles a braced list inside a co_await expression.
    std::vector<Url> read(1, source.primaryURL().deletingLastPathComponent());
    const auto grant = co_await access(std::move(read), {}, window);
    if (!grant) {
        co_return std::nullopt;
    }
    PasswordLoop loop;
    loop.archiveName = source.fileName();
    loop.action = PasswordPromptAction::open;
    loop.window = window;
    loop.password = std::move(password);
    loop.triesVault = true;
    // The loop tries saved passwords with jobs of its own, not through the attempt below, so it
    // needs the source and encodings too.
    loop.source = source;
    loop.encodingOverride = encodingOverride;
    loop.candidates = candidates;
    loop.stop = stop;
    const auto attempt = [this, source, encodingOverride, candidates,
                          stop](std::optional<std::string> current) -> QCoro::Task<JobQueue::Result> {
        // A stop may come while a prompt is open, so no new job is queued for it. The loop checks
        // the token right after the attempt and drops this error, and the flow answers nothing.
        if (stop.stop_requested()) {
            co_return JobQueue::Result(ArchiveError::cancelled());
        }
        const Uuid id = Uuid::random();
        queue_.submit(id, source.fileName(), [list = operations.list, source, current, encodingOverride, candidates] {
            return JobOutcome::listed(list(source, current, encodingOverride, candidates));
        });
        // Registered after the submit, so the queue already knows the id it is asked to cancel. If
        // the stop came since the check above, the callback runs at once, and it stays registered
        // until the result is in.
        const std::stop_callback cancelling(stop, [this, id] { queue_.cancel(id); });
        co_return co_await queue_.result(id);
    };
    auto run = co_await runPasswordLoop(std::move(loop), attempt);
    // Has to come before the check for an empty result: a vault hit leaves the result empty,
    // because the trial job has already made the listing.
    if (run.vaultHit) {
        co_return ListAnswer{Listing{std::move(run.vaultHit->listing), std::move(run.vaultHit->password)}};
    }
    if (!run.result) {
        co_return std::nullopt;
    }
    if (const auto *error = run.result->error()) {
        co_return ListAnswer{*error};
    }
    if (auto listing = run.result->outcome()->sharedListing()) {
        remember(run.answer, source.fileName());
        co_return ListAnswer{Listing{std::move(listing), std::move(run.password)}};
    }
    co_return ListAnswer{ArchiveError::engineFailed(EngineID::libarchive, -1, "unexpected outcome")};
}

QCoro::Task<std::optional<TestResult>> JobCoordinator::test(SharedListing listing, std::optional<std::string> password,
                                                            Window window,
                                                            std::function<void(const std::string &)> passwordAccepted,
                                                            FailureHook failed) {
    const OpenFlow flowIsOpen(*this);
    const Url archive = listing->source.primaryURL();
    const Url folder = archive.deletingLastPathComponent();
    const auto name = archive.lastPathComponent();
    // Asked once for the whole call and held across its password prompts.
    std::vector<Url> read(1, folder);
    const auto grant = co_await access(std::move(read), {}, window);
    if (!grant) {
        co_return std::nullopt;
    }
    PasswordLoop loop;
    loop.archiveName = name;
    loop.action = PasswordPromptAction::test;
    loop.window = window;
    loop.password = std::move(password);
    // Each run is a job of its own, and all of them one task: a run that failed for its password is no test's end.
    const auto task = std::make_shared<RequestTask>(tasks_);
    const auto attempt = [&](std::optional<std::string> current) -> QCoro::Task<JobQueue::Result> {
        RecordedJob job = testJob(archive, window);
        job.task = task;
        job.total.totalBytes = listing->tree.totalSize();
        job.total.totalEntries = listing->tree.fileCount();
        job.prepare = [&, current](Uuid, ProgressHook progress) -> QCoro::Task<JobQueue::Work> {
            const WorkloadProfile profile{.kind = WorkloadProfile::Kind::test,
                                          .entryCount = std::ssize(listing->tree.entries()),
                                          .totalBytes = listing->tree.totalSize(),
                                          .format = listing->format,
                                          .isSolid = listing->isSolid(),
                                          .algorithmSupportsThreads =
                                              PerformancePolicy::algorithmSupportsThreads(listing->format)};
            const ExecutionPlan execution = co_await planJob(profile);
            // The work holds copies, not references, so it depends on neither the coroutine's
            // locals nor the coordinator when the queue runs it.
            co_return [test = operations.test, list = operations.list, listing, current, progress, execution] {
                // A file changed since it was listed is tested by a listing of it as it is now.
                if (listing->fileChanged()) {
                    // The new listing works out the name encoding afresh from the automatic
                    // candidates, with no override.
                    const std::vector<NameEncoding> candidates(automaticNameEncodings.begin(),
                                                               automaticNameEncodings.end());
                    const auto relisted = list(listing->source, current, std::nullopt, candidates);
                    return JobOutcome::tested(test(relisted, current, progress, execution));
                }
                return JobOutcome::tested(test(*listing, current, progress, execution));
            };
        };
        auto run = co_await runRecorded(std::move(job));
        if (!run) {
            // No run took place: answered as cancelled, so the loop stops, nothing is shown and the flow answers
            // nothing.
            co_return JobQueue::Result(ArchiveError::cancelled());
        }
        if (const auto *error = run->result.error()) {
            // Runs for each failed attempt, so the hook also hears of a password failure that the
            // loop then answers with a prompt.
            noteTestFailure(*error, failed);
        }
        co_return std::move(run->result);
    };
    auto run = co_await runPasswordLoop(std::move(loop), attempt);
    // A prompt left unanswered ends the loop without a result, so the task shared by the runs is
    // told that no other will follow.
    if (!run.result) {
        task->givenUp();
        co_return std::nullopt;
    }
    if (const auto *error = run.result->error()) {
        if (*error != ArchiveError::cancelled()) {
            co_await presentError(*error, archive, std::nullopt, window);
        }
        co_return std::nullopt;
    }
    const auto *tested = run.result->outcome()->testResult();
    if (tested == nullptr) {
        co_return std::nullopt;
    }
    const TestResult result = *tested;
    // Also reached when the test found damaged entries, and with a password the caller passed in
    // that no prompt was needed for.
    if (run.password && passwordAccepted) {
        passwordAccepted(*run.password);
    }
    co_await reportTest(result, name, folder, listing->tree.fileCount(), window);
    remember(run.answer, name);
    co_return result;
}

void JobCoordinator::noteTestFailure(const ArchiveError &error, const FailureHook &failed) {
    setLastError(error);
    if (failed) {
        failed(error);
    }
}

QCoro::Task<> JobCoordinator::reportTest(TestResult result, std::string name, Url folder, std::int64_t fileCount,
                                         Window window) {
    setLastTest(result);
    if (!result.isOK()) {
        JobResult shown;
        // The signed difference is held at zero: 10 checked with 3 failures gives 7, while 2
        // checked with 3 failures gives 0, not -1.
        shown.succeededEntries = std::max<std::int64_t>(0, result.checkedEntries - std::ssize(result.failures));
        shown.failures = result.failures;
        if (reportPresenter) {
            co_await reportPresenter(name, shown, folder, ResultReportKind::test, window);
        }
        co_return;
    }
    // Items are files, as in the archive window's status bar; the folders were checked with them.
    showToast(L10n::format("toast.testPassed %@ %lld", {name, fileCount}), "checkmark.circle");
}

} // namespace kestro
