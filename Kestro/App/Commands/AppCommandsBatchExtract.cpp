// Several archives extracted with one set of choices, ending in one summary for the whole batch.
#include <set>

#include "App/Commands/AppCommands.h"
#include "App/Commands/BatchPostActions.h"
#include "App/Commands/BatchTally.h"
#include "App/Commands/CommandInputs.h"
#include "Services/Stores/SettingsStore.h"

namespace kestro {

std::vector<Url> AppCommands::dedupeVolumeGroups(const std::vector<Url> &urls) {
    std::set<std::string> keys;
    std::vector<Url> archives;
    for (const auto &url : urls) {
        const auto source = ArchiveSource::forFile(url);
        // A part of a volume set is keyed by its folder and the set's id, so two parts in /d of a
        // set with id S both give /d/S, while a set with the same id in another folder stays
        // separate. A plain file is keyed by its standardized path, so two spellings of one path
        // count once.
        const std::string key = source.volumeSet ? url.deletingLastPathComponent().path() + "/" + source.volumeSet->id()
                                                 : url.standardized().path();
        // The insert succeeds for the first URL of a key alone, which fixes the archive's place in
        // the order. A set enters as its first part even when a later part was the one handed in.
        if (keys.insert(key).second) {
            archives.push_back(source.volumeSet ? source.primaryURL() : url);
        }
    }
    return archives;
}

QCoro::Task<ActionResult> AppCommands::batchExtract(std::vector<Url> urls, std::optional<Uuid> requestID) {
    // Lives in the coroutine's frame, so it spans the sheet, the listings and the jobs until the
    // method returns.
    const JobCoordinator::OpenFlow open(jobs_);
    auto result = emptyResult(requestID.value_or(Uuid::random()));
    const auto archives = dedupeVolumeGroups(fileUrlsOf(urls));
    if (archives.empty()) {
        co_return result;
    }
    // The sheet gets a name for a single archive only; for several the name is empty and the count
    // stands for them.
    const std::string name = archives.size() == 1 ? archives.front().lastPathComponent() : std::string();
    auto sheet = presentExtractSheet(name, std::ssize(archives), settings_.settings(), {});
    const auto choice = co_await sheet;
    // A dismissed sheet gives a result with neither successes nor failures, and no summary is
    // shown.
    if (!choice) {
        co_return result;
    }
    // Read again after the sheet has closed, so the encoding candidates below follow the settings
    // as they are now.
    const AppSettings settings = settings_.settings();
    // The sheet asked about the Trash before it answered: nothing asks again for any archive.
    const auto after = BatchPostActions::split(choice->after, archives.size());

    // One slot per archive, in archive order: a job still running, or why the archive never reached one.
    struct Slot {
        Url archive;
        std::optional<QCoro::Task<std::optional<JobResult>>> job;
        // Shared with the job's failure callback, which keeps its own hold on the cell and fills
        // it when the job ends. The cell stays empty when no error was reported.
        std::shared_ptr<std::optional<ArchiveError>> error = std::make_shared<std::optional<ArchiveError>>();
    };
    std::vector<Slot> slots;
    slots.reserve(archives.size());
    for (const auto &archive : archives) {
        auto &slot = slots.emplace_back(Slot{.archive = archive, .job = std::nullopt});
        const auto source = ArchiveSource::forFile(archive);
        ExtractOptions options{.destination = choice->destination,
                               .conflictPolicy = choice->conflictPolicy,
                               .flattenSingleRoot = choice->flattenSingleRoot};
        // An open window's listing is tried first because it needs no read of the archive; only
        // without one does the choice between extracting whole and listing first arise.
        auto listed = heldListing(archive, std::nullopt);
        if (!listed && jobs_.extractsWithoutListing(source, options)) {
            // Moving the options is fine here because this branch ends the iteration; the request
            // further down still needs them when the branch is not taken.
            slot.job.emplace(
                jobs_.extractWhole({.source = source,
                                    .options = std::move(options),
                                    .candidates = encodingCandidates(settings),
                                    .summaryOnly = true,
                                    .after = after.perJob,
                                    .failed = [error = slot.error](const ArchiveError &ended) { *error = ended; },
                                    .trashConfirmed = true}));
            continue;
        }
        if (!listed) {
            auto listing = jobs_.list(source, std::nullopt, std::nullopt, encodingCandidates(settings), {});
            // Listings run one after another, while the extractions queued for earlier archives
            // can go on during the wait.
            const auto answer = co_await listing;
            // No answer leaves the slot with neither job nor error, which is how the tally below
            // gets to know of a listing that ended without a reported failure.
            if (!answer) {
                continue;
            }
            if (const auto *error = std::get_if<ArchiveError>(&*answer)) {
                *slot.error = *error;
                continue;
            }
            listed = std::get<JobCoordinator::Listing>(*answer);
        }
        // The password and the encoding come from the listing, so the extraction reads the archive
        // and its names the same way the listing did.
        JobCoordinator::ExtractRequest request{
            .listing = listed->listing,
            .options = ExtractOptions{.destination = options.destination,
                                      .conflictPolicy = options.conflictPolicy,
                                      .flattenSingleRoot = options.flattenSingleRoot,
                                      .password = listed->password,
                                      .encodingOverride = listed->listing->encoding},
            .summaryOnly = true,
            .after = after.perJob,
            .failed = [error = slot.error](const ArchiveError &ended) { *error = ended; },
            .trashConfirmed = true};
        // Started now and awaited later: the next archive is listed while this one waits in the queue.
        slot.job.emplace(jobs_.extract(std::move(request)));
    }

    // The tally fills `result` as the slots are added, so the output URLs are complete only after
    // this loop.
    BatchTally tally(result);
    for (auto &slot : slots) {
        if (!slot.job) {
            tally.addUnlisted(slot.archive, *slot.error);
            continue;
        }
        // Jobs are awaited in archive order, whichever finishes first, so the results follow the
        // order of the input.
        const auto extracted = co_await *slot.job;
        tally.addJob(slot.archive, extracted, *slot.error);
    }
    // The batch's folder is the one that holds the first output, or the first archive's folder
    // when nothing was written: an output /out/a gives /out, and with no output /in/a.zip gives
    // /in.
    const Url destination = result.outputURLs.empty() ? archives.front().deletingLastPathComponent()
                                                      : result.outputURLs.front().deletingLastPathComponent();
    auto summary = finishBatch(tally, after.once, std::ssize(archives), destination, TaskKind::extract);
    // Must be awaited before returning, since finishBatch holds the tally by reference and the
    // tally lives in this frame.
    co_await summary;
    co_return result;
}

} // namespace kestro
