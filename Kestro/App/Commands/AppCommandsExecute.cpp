// One request of the file-manager extension: its command runs to its end, then the result file is written.
#include <chrono>

#include "App/Commands/AppCommands.h"
#include "App/Commands/CommandInputs.h"
#include "KestroCore/FinderAction.h"
#include "KestroCore/L10n.h"
#include "KestroSupport/Log.h"

namespace kestro {
namespace {

// A command that made one thing from all the URLs: succeeded and its outputs, or why not, from its own job.
void recordAll(ActionResult &result, const std::vector<Url> &urls, const CommandOutcome &outcome) {
    // A result decides alone: the URLs count as succeeded together, since they went into one
    // archive.
    if (outcome.result) {
        result.succeeded = urls;
        result.outputURLs = outcome.result->outputURLs;
        return;
    }
    // No job ran, as with a dismissed sheet or no usable input, so neither a success nor a failure
    // is recorded.
    if (!outcome.started) {
        return;
    }
    // A started job with neither result nor error is taken as cancelled. The one reason is
    // repeated per URL, so three URLs give three failures with the same text.
    const auto reason = outcome.error ? outcome.error->errorDescription() : L10n::string("term.cancelled");
    for (const auto &url : urls) {
        result.failures.push_back(ActionFailure{url, reason});
    }
}

// A split or join of the first URL.
void recordFirst(ActionResult &result, const Url &first, const CommandOutcome &outcome) {
    // Unlike recordAll this does not look at `started`: an outcome without result or error is
    // recorded as cancelled, even when no job ran.
    if (outcome.result) {
        result.succeeded = {first};
        result.outputURLs = outcome.result->outputURLs;
        return;
    }
    result.failures.push_back(
        ActionFailure{first, outcome.error ? outcome.error->errorDescription() : L10n::string("term.cancelled")});
}

} // namespace

QCoro::Task<> AppCommands::execute(ActionRequest request) {
    const JobCoordinator::OpenFlow open(jobs_);
    // A steady clock, so a change of the system time does not distort the duration. Time spent
    // waiting for the user in a sheet is included.
    const auto start = std::chrono::steady_clock::now();
    auto result = emptyResult(request.id);
    // Refers into the request, which this coroutine took by value, so it stays valid across the
    // awaits below.
    const auto &urls = request.urls;
    std::optional<CompressSheetFocus> focus;
    // Set only by the compress actions; the others leave it empty and so skip the shared
    // compression after the switch.
    std::optional<CompressMode> compressMode;

    switch (request.action) {
    case FinderAction::openInKestro:
        if (hooks.openArchives) {
            hooks.openArchives(urls);
        }
        result.succeeded = urls;
        break;
    case FinderAction::extractHere:
    case FinderAction::extractToFolder:
    case FinderAction::extractFiles: {
        const ExtractMode mode = request.action == FinderAction::extractHere       ? ExtractMode::here
                                 : request.action == FinderAction::extractToFolder ? ExtractMode::namedFolder
                                                                                   : ExtractMode::sheet;
        // The request's id is passed on because the returned result replaces the one made above
        // and has to carry the same id. No password comes with the request.
        auto run = extract(urls, mode, std::nullopt, request.id);
        result = co_await run;
        break;
    }
    case FinderAction::testArchive: {
        auto run = test(urls, request.id);
        result = co_await run;
        break;
    }
    case FinderAction::batchExtract: {
        auto run = batchExtract(urls, request.id);
        result = co_await run;
        break;
    }
    case FinderAction::batchCompress: {
        auto run = batchCompress(urls, request.id);
        result = co_await run;
        break;
    }
    case FinderAction::compressZip:
        compressMode = CompressMode::direct(ArchiveFormat::zip);
        break;
    case FinderAction::compress7z:
        compressMode = CompressMode::direct(ArchiveFormat::sevenZip);
        break;
    case FinderAction::compressTo:
        compressMode = CompressMode::sheet();
        break;
    case FinderAction::encryptCompress:
        compressMode = CompressMode::sheet();
        focus = CompressSheetFocus::encryption();
        break;
    case FinderAction::splitVolumes:
        compressMode = CompressMode::sheet();
        focus = CompressSheetFocus::volumes(std::nullopt);
        break;
    case FinderAction::advancedCompress:
        compressMode = CompressMode::sheet();
        focus = CompressSheetFocus::advanced();
        break;
    case FinderAction::splitFile:
        // Guards front(), which is undefined on an empty list. A request without URLs ends with an
        // empty result.
        if (!urls.empty()) {
            auto run = split(urls.front(), std::nullopt, {});
            const auto outcome = co_await run;
            recordFirst(result, urls.front(), outcome);
        }
        break;
    case FinderAction::joinFiles:
        // Only the first URL is handed to the join, and only that one is recorded.
        if (!urls.empty()) {
            auto run = join(urls.front(), {});
            const auto outcome = co_await run;
            recordFirst(result, urls.front(), outcome);
        }
        break;
    case FinderAction::openSettings:
        if (hooks.showSettings) {
            hooks.showSettings();
        }
        break;
    }
    // All compress actions meet here and differ just in mode and focus. The level is left to the
    // settings, and there is no window to attach a sheet to.
    if (compressMode) {
        auto run = compress(urls, *compressMode, std::nullopt, focus, {});
        const auto outcome = co_await run;
        recordAll(result, urls, outcome);
    }

    // Set after the commands have run, because those that return a whole result would overwrite an
    // earlier value.
    result.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The work is already done by now, so a result that cannot be written is logged and the
    // request still ends normally.
    try {
        if (hooks.storeResult) {
            hooks.storeResult(result);
        }
    } catch (const std::system_error &error) {
        Log::ipc().error("Failed to store result", loggedError(error.code()));
    } catch (const std::exception &) {
        // Other exceptions have no code, so a fixed entry is logged in its place, without the
        // exception's own text.
        Log::ipc().error("Failed to store result", LoggedError{"Exception", "kestro", 0});
    }
}

} // namespace kestro
