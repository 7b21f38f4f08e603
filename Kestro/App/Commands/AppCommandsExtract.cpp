// Extracting archives handed to the program from outside, one after another, with at most one extract sheet.
#include "App/Commands/AppCommands.h"
#include "App/Commands/BatchPostActions.h"
#include "App/Commands/CommandInputs.h"
#include "Features/Extract/ExtractSheet.h"
#include "KestroCore/L10n.h"
#include "Services/Stores/SettingsStore.h"

namespace kestro {

// Runs extraction jobs for a list of URLs one after another and gathers a single ActionResult. The
// extract method reduces the URLs to distinct file archives, settles the choices once, from
// presentExtractSheet in sheet mode or else from the mode and the settings, and splits the
// post-actions into a per-job part and a part run once at the end. Each job is awaited before the
// next archive's job starts. One archive's failure is recorded and the loop goes on, while a
// dismissed sheet or a refused trash question ends the request before any job.
QCoro::Task<std::optional<ExtractSheetChoice>> AppCommands::presentExtractSheet(std::string archiveName,
                                                                                std::int64_t count,
                                                                                AppSettings defaults, Window window,
                                                                                std::optional<OutsideRequest> outside) {
    // A set hook answers in place of both sheets. It gets the plain count, and the outside request
    // is not passed on to it.
    if (hooks.extractSheet) {
        auto answer = hooks.extractSheet(std::move(archiveName), count, std::move(defaults), window);
        co_return co_await answer;
    }
    // None stands for one whole archive.
    std::optional<std::int64_t> selectionCount;
    // A count of 1 leaves the selection empty, while 3 archives pass 3 on to the sheet.
    if (count >= 2) {
        selectionCount = count;
    }
    if (outside) {
        auto answer = ExtractSheet::presentRequest(std::move(*outside), std::move(archiveName), selectionCount,
                                                   std::move(defaults));
        co_return co_await answer;
    }
    auto answer = ExtractSheet::present(std::move(archiveName), selectionCount, std::move(defaults), window.data());
    co_return co_await answer;
}

// The password goes to each archive alike. The proposed destination and the origin matter only in
// sheet mode; the other modes never read them.
QCoro::Task<ActionResult> AppCommands::extract(std::vector<Url> urls, ExtractMode mode,
                                               std::optional<std::string> password, std::optional<Uuid> requestID,
                                               std::optional<ExtractDestination> proposed, Origin origin) {
    // Lives in the coroutine frame, so it spans each co_await below and ends with whichever
    // co_return is reached.
    const JobCoordinator::OpenFlow open(jobs_);
    auto result = emptyResult(requestID.value_or(Uuid::random()));
    const auto archives = distinctArchives(fileUrlsOf(urls));
    if (archives.empty()) {
        co_return result;
    }
    // One copy serves both the sheet's defaults and the fallbacks in the loop, so a change of
    // settings while the sheet is up does not mix two states. Only the encoding candidates are
    // read afresh for each archive.
    const AppSettings settings = settings_.settings();
    std::optional<ExtractSheetChoice> choice;
    if (mode == ExtractMode::sheet) {
        // With several archives the name stays empty and the count describes the request instead.
        const std::string name = archives.size() == 1 ? archives.front().lastPathComponent() : std::string();
        AppSettings defaults = settings;
        // The proposal only prefills the sheet; the loop takes the destination from the answer.
        if (proposed) {
            defaults.extractDestination = *proposed;
        }
        std::optional<OutsideRequest> outside;
        if (origin == Origin::outside) {
            outside = OutsideRequest{archives};
        }
        auto answer = presentExtractSheet(name, std::ssize(archives), std::move(defaults), {}, std::move(outside));
        choice = co_await answer;
        if (!choice) {
            co_return result;
        }
    }
    // With 3 archives, trashSource stays in perJob while playSound moves to once. With a single
    // archive perJob holds everything and once stays at its defaults.
    const auto after = BatchPostActions::split(choice ? choice->after : settings.extractAfter, archives.size());
    // One question for the whole request: the sheet asked it before it answered, and a request without a sheet
    // asks it here, about all of its archives at once.
    if (!choice && after.perJob.trashSource) {
        std::vector<std::string> names;
        for (const auto &archive : archives) {
            names.push_back(archive.lastPathComponent());
        }
        // A refusal drops the whole request, not just the trashing, so nothing is extracted.
        if (!co_await jobs_.confirmTrash(std::move(names), TrashMoment::afterExtracting, nullptr)) {
            co_return result;
        }
    }
    bool anyExtracted = false;

    for (const auto &archive : archives) {
        // The modes here and namedFolder win over everything. Next comes the sheet's answer, which
        // exists only in sheet mode, and last the settings.
        ExtractOptions options{.destination = mode == ExtractMode::here          ? ExtractDestination::here()
                                              : mode == ExtractMode::namedFolder ? ExtractDestination::namedFolder()
                                              : choice                           ? choice->destination
                                                                                 : settings.extractDestination,
                               .conflictPolicy = choice ? choice->conflictPolicy : settings.conflictPolicy,
                               .flattenSingleRoot = choice ? choice->flattenSingleRoot : settings.flattenSingleRoot,
                               .password = password};
        // Declared inside the loop so that an earlier archive's error cannot be reported for this
        // one. The callback writes to it by reference, which holds because the job is awaited
        // within the same pass.
        std::optional<ArchiveError> jobError;
        const auto failed = [&jobError](const ArchiveError &error) { jobError = error; };
        std::optional<JobResult> extracted;
        // A listing an open window holds costs no job, and the extraction by it starts the worker once, as the
        // whole pass does, also where a name that is not UTF-8 would send the pass back to a listing.
        if (const auto source = ArchiveSource::forFile(archive);
            !heldListing(archive, password) && jobs_.extractsWithoutListing(source, options)) {
            // The condition has read the options before they are moved here, and the other branch
            // still finds them whole. Trashing counts as confirmed because the question was
            // settled before the loop.
            auto job = jobs_.extractWhole({.source = source,
                                           .options = std::move(options),
                                           .candidates = encodingCandidates(settings_.settings()),
                                           .after = after.perJob,
                                           .failed = failed,
                                           .trashConfirmed = true});
            extracted = co_await job;
        } else {
            // On failure listForCommand has already added the entry to result, so the loop only
            // moves on; adding one here would report the archive twice.
            auto listing = listForCommand(archive, password, result);
            const auto listed = co_await listing;
            if (!listed) {
                continue;
            }
            // The listing's password replaces the given one: when no password was given,
            // heldListing accepts an open window's listing whatever its password, and the job
            // needs that one. The encoding is carried over too, so names are read as they were
            // listed.
            options.password = listed->password;
            options.encodingOverride = listed->listing->encoding;
            JobCoordinator::ExtractRequest request{.listing = listed->listing,
                                                   .options = std::move(options),
                                                   .after = after.perJob,
                                                   .failed = failed,
                                                   .trashConfirmed = true};
            auto job = jobs_.extract(std::move(request));
            extracted = co_await job;
        }
        if (extracted) {
            anyExtracted = true;
            result.succeeded.push_back(archive);
            result.outputURLs.insert(result.outputURLs.end(), extracted->outputURLs.begin(),
                                     extracted->outputURLs.end());
        } else {
            // A job that ended without a result and without calling the callback is reported as
            // cancelled.
            result.failures.push_back(
                ActionFailure{archive, jobError ? jobError->errorDescription() : L10n::string("term.cancelled")});
        }
    }
    // Skipped when nothing was extracted, so a batch of failures does not trigger the closing
    // actions. The count is of successes: 3 archives with 1 failure give 2.
    if (anyExtracted) {
        jobs_.runPostActions(after.once, JobResult{}, std::nullopt, {}, "notification.extractedCount %lld",
                             {std::ssize(result.succeeded)});
    }
    co_return result;
}

} // namespace kestro
