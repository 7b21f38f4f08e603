// The extraction flow of a whole stream archive or zip without a listing before it: one recorded job reads the
// archive once, and what the listing would have told the flow comes with the job's result. Ends as the listed flow
// does; an archive whose password is missing or wrong goes on in the listed flow, which asks for it.
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "KestroCore/ExtractPlanner.h"
#include "KestroCore/PerformancePolicy.h"
#include "KestroEngine/ExtractOperation.h"
#include "Services/Jobs/JobCoordinator.h"

namespace kestro {

bool JobCoordinator::extractsWithoutListing(const ArchiveSource &source, const ExtractOptions &options) const {
    return operations.extractsWithoutListing && operations.extractsWithoutListing(source, options);
}

WorkloadProfile JobCoordinator::unlistedProfile(WorkloadProfile::Kind kind, const ArchiveSource &source) {
    std::error_code unknown;
    const auto archiveBytes = std::filesystem::file_size(source.primaryURL().path(), unknown);
    const auto format = source.formatByName();
    return {.kind = kind,
            .entryCount = 0,
            .totalBytes = unknown ? 0 : static_cast<std::int64_t>(archiveBytes),
            .format = format,
            .isSolid = true,
            .algorithmSupportsThreads = PerformancePolicy::algorithmSupportsThreads(format)};
}

QCoro::Task<std::optional<JobQueue::Result>> JobCoordinator::runWholeExtractAttempt(const WholeExtractRequest &request,
                                                                                    Url destination, ConflictAsk ask,
                                                                                    std::shared_ptr<RequestTask> task) {
    const Url archive = request.source.primaryURL();
    const auto name = request.source.fileName();

    RecordedJob job;
    job.read = {archive.deletingLastPathComponent()};
    job.write = {destination};
    job.window = request.window;
    job.kind = TaskKind::extract;
    job.name = name;
    job.progressTitle = L10n::format("progress.extracting", {name});
    job.destination = destination;
    job.task = std::move(task);
    job.payload =
        TaskPayload{TaskPayload::Extract{archive, request.options.destination, request.options.conflictPolicy,
                                         request.options.flattenSingleRoot, request.options.encodingOverride}};
    job.prepare = [&](Uuid id, ProgressHook progress) -> QCoro::Task<JobQueue::Work> {
        const auto profile = unlistedProfile(WorkloadProfile::Kind::extract, request.source);
        const ExecutionPlan execution = co_await planJob(profile);
        ExtractHooks hooks{std::move(progress), waitingResolver(id, ask), waitingDeletionConsent(id, request.window)};
        co_return [extractWhole = operations.extractWhole, source = request.source, options = request.options,
                   candidates = request.candidates, hooks = std::move(hooks), execution] {
            return JobOutcome::extractedWhole(extractWhole(source, options, candidates, hooks, execution));
        };
    };
    auto run = co_await runRecorded(std::move(job));
    if (!run) {
        co_return std::nullopt;
    }
    co_return std::move(run->result);
}

QCoro::Task<std::optional<JobResult>> JobCoordinator::extractWhole(WholeExtractRequest request) {
    const OpenFlow flowIsOpen(*this);
    const Url archive = request.source.primaryURL();
    const auto name = archive.lastPathComponent();
    // Named first: GCC mishandles a braced list inside a co_await expression.
    std::vector<std::string> asked(1, name);
    if (request.after.trashSource && !request.trashConfirmed &&
        !co_await confirmTrash(std::move(asked), TrashMoment::afterExtracting, request.window)) {
        co_return std::nullopt;
    }
    request.options = ExtractOperation::withNewNamedFolder(std::move(request.options), archive);
    // The destination depends on the archive and the options alone; what goes into it is known only at the end.
    const Url destination =
        ExtractPlanner::plan(archive, EntryTree({}), request.options, EntrySelection::all()).destinationDirectory;
    // One prompt for the whole call, so "apply to all" also holds for the attempt after a retry.
    const ConflictAsk ask = extractConflictAsk(request.window);
    const auto task = std::make_shared<RequestTask>(tasks_);
    while (true) {
        const auto result = co_await runWholeExtractAttempt(request, destination, ask, task);
        if (!result) {
            co_return std::nullopt;
        }
        if (const auto *failure = result->error()) {
            const auto &payload = failure->payload();
            if (std::holds_alternative<ArchiveError::PasswordRequired>(payload) ||
                std::holds_alternative<ArchiveError::WrongPassword>(payload)) {
                co_return co_await extractWithPassword(std::move(request), *failure, task);
            }
            // An archive that is busy, closed to the user or not there yet may be readable when the user asks to
            // try again, and is read anew as its listing would be.
            const bool mayGoAway = std::holds_alternative<ArchiveError::FileBusy>(payload) ||
                                   std::holds_alternative<ArchiveError::PermissionDenied>(payload) ||
                                   std::holds_alternative<ArchiveError::NotFound>(payload);
            if (co_await asksAgainAfterFailure(*failure, request.failed, archive, destination, request.window,
                                               request.summaryOnly) &&
                mayGoAway) {
                continue;
            }
            co_return std::nullopt;
        }

        const auto whole = result->outcome()->wholeExtraction();
        if (!whole) {
            co_return std::nullopt;
        }
        setLastResult(whole->result);
        if (!request.summaryOnly) {
            // The report's retry of failed entries selects them from the listing that came with the result.
            ExtractRequest listed{.listing = SharedListing(whole, &whole->listing),
                                  .options = request.options,
                                  .window = request.window,
                                  .after = request.after};
            co_await report(whole->result, archive, whole->plan, std::move(listed));
        }
        runPostActions(request.after, whole->result, whole->plan.destinationDirectory, request.source.urls,
                       "notification.extracted %@", {name});
        co_return whole->result;
    }
}

QCoro::Task<std::optional<JobResult>> JobCoordinator::extractWithPassword(WholeExtractRequest request,
                                                                         ArchiveError failure,
                                                                         std::shared_ptr<RequestTask> task) {
    const Url archive = request.source.primaryURL();
    auto listing = list(request.source, request.options.password, request.options.encodingOverride,
                        request.candidates, request.window);
    auto answer = co_await listing;
    if (!answer) {
        // The listing's password prompt was dismissed (or its folder refused, already told).
        task->givenUp();
        co_return std::nullopt;
    }
    if (const auto *error = std::get_if<ArchiveError>(&*answer)) {
        co_await retriesAfterFailure(*error, request.failed, archive, std::nullopt, request.window,
                                     request.summaryOnly);
        co_return std::nullopt;
    }
    auto &listed = std::get<Listing>(*answer);
    ExtractOptions options = std::move(request.options);
    options.password = std::move(listed.password);
    options.encodingOverride = listed.listing->encoding;
    ExtractRequest extractRequest{.listing = std::move(listed.listing),
                                  .options = std::move(options),
                                  .window = request.window,
                                  .summaryOnly = request.summaryOnly,
                                  .after = request.after,
                                  .failed = request.failed,
                                  .failedBefore = std::move(failure),
                                  .trashConfirmed = true,
                                  .task = std::move(task)};
    co_return co_await extract(std::move(extractRequest));
}

} // namespace kestro
