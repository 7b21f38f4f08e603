// The test flow of a whole stream archive without a listing before it: one recorded job reads the archive once,
// and the listing the read learnt comes with the job's result. Ends as the listed flow does.
#include <utility>

#include "Services/Jobs/JobCoordinator.h"

namespace kestro {

// An unset hook counts as no. The check comes first because calling an empty `std::function`
// throws.
bool JobCoordinator::testsWithoutListing(const ArchiveSource &source) const {
    return operations.testsWithoutListing && operations.testsWithoutListing(source);
}

// Fills in what is known before the work exists; `read` and `prepare` stay unset for the caller.
// For `/a/b.zip` the name is `b.zip` and the destination `/a`.
JobCoordinator::RecordedJob JobCoordinator::testJob(const Url &archive, Window window) {
    const auto name = archive.lastPathComponent();
    RecordedJob job;
    job.window = window;
    job.kind = TaskKind::test;
    job.name = name;
    job.progressTitle = L10n::format("progress.testing", {name});
    job.destination = archive.deletingLastPathComponent();
    job.payload = TaskPayload{TaskPayload::Test{archive}};
    return job;
}

QCoro::Task<std::optional<TestResult>> JobCoordinator::testWhole(ArchiveSource source,
                                                                 std::vector<NameEncoding> candidates, Window window,
                                                                 FailureHook failed) {
    // Lives in the coroutine's frame, so the flow counts as open through the alert and the report
    // too, not just the job.
    const OpenFlow flowIsOpen(*this);
    const Url archive = source.primaryURL();
    const Url folder = archive.deletingLastPathComponent();
    const auto name = archive.lastPathComponent();
    RecordedJob job = testJob(archive, window);
    job.read = {folder};
    // Captures by reference, which holds because this frame stays suspended in `runRecorded`. The
    // work returned below holds copies instead, since it runs on the job's own thread after this
    // inner coroutine has ended.
    job.prepare = [&](Uuid, ProgressHook progress) -> QCoro::Task<JobQueue::Work> {
        const auto profile = unlistedProfile(WorkloadProfile::Kind::test, source);
        const ExecutionPlan execution = co_await planJob(profile);
        co_return [testWhole = operations.testWhole, source, candidates, progress = std::move(progress), execution] {
            return JobOutcome::testedWhole(testWhole(source, candidates, progress, execution));
        };
    };
    auto run = co_await runRecorded(std::move(job));
    if (!run) {
        co_return std::nullopt;
    }
    if (const auto *error = run->result.error()) {
        noteTestFailure(*error, failed);
        // A cancelled test still reaches `noteTestFailure`, but raises no alert.
        if (*error != ArchiveError::cancelled()) {
            co_await presentError(*error, archive, std::nullopt, window);
        }
        co_return std::nullopt;
    }
    // `outcome()` is not null here, since a result holds either an error or an outcome. The shared
    // pointer keeps the report and its listing alive across the await below.
    const auto whole = run->result.outcome()->wholeTest();
    if (!whole) {
        co_return std::nullopt;
    }
    co_await reportTest(whole->result, name, folder, whole->listing.tree.fileCount(), window);
    co_return whole->result;
}

} // namespace kestro
