#include "KestroEngine/ExtractOperation.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <variant>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/EngineRouter.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/Staging.h"
#include "KestroSupport/Log.h"
#include "Operations/ExtractCommit.h"
#include "Operations/ExtractEntryWriter.h"
#include "Operations/ParallelExtraction.h"
#include "Operations/SevenZipExtraction.h"
#include "Operations/StagedWork.h"

namespace kestro {

namespace {

// Which backend writes first, and whether the tool may take over from libarchive.
struct Route {
    bool toolFirst = false;
    bool fallbackAllowed = false;
};

Route routeFor(const ListResult &listing) {
    if (listing.engine == EngineID::sevenZip) {
        return {.toolFirst = true, .fallbackAllowed = false};
    }
    const auto decision = EngineRouter::route({.format = listing.format,
                                               .operation = EngineOperationKind::extract,
                                               .encrypted = listing.hasEncryptedEntries});
    return {.toolFirst = decision.primary == EngineID::sevenZip,
            .fallbackAllowed = decision.fallback == EngineID::sevenZip};
}

std::optional<int> toolThreads(const ExecutionPlan &execution) {
    const auto threads = execution.encoderThreads();
    if (!threads) {
        return std::nullopt;
    }
    return static_cast<int>(std::clamp<std::int64_t>(*threads, 1, std::numeric_limits<int>::max()));
}

// One run's fixed inputs, shared by its passes.
struct Extraction {
    const ArchiveSource &source;
    const ListResult &listing;
    const ExtractPlan &plan;
    const std::optional<std::string> &password;
    const ExtractHooks &hooks;
    const ExecutionPlan &execution;
    SevenZipDriver &sevenZip;
    const Staging &staging;

    JobResult withTool() const {
        JobResult result;
        result.engine = EngineID::sevenZip;
        SevenZipExtraction::write(source, listing, plan, password, hooks, staging, sevenZip, toolThreads(execution),
                                  result);
        return result;
    }

    // The tool never continues what libarchive left: it starts from an empty folder and an empty result.
    JobResult redoWithTool() const {
        ExtractCommit::clear(staging.url);
        return withTool();
    }

    // Whatever a worker left beside what the pass placed makes the archive damaged.
    JobResult libarchivePass() const {
        JobResult result = writeWithLibarchive();
        result.engine = EngineID::libarchive;
        ExtractCommit::removeUnplaced(staging);
        return result;
    }

    // The worker writes the data itself unless the selection holds a link, which one pass on the engine's side
    // judges against the finished tree. A link that the listing did not show (a hard link) hands the writing of
    // that entry and of every one after it to the engine, in one worker's pass; in shares, or at a file whose name
    // a folder takes, the extraction starts over that way.
    JobResult writeWithLibarchive() const {
        const auto byEngine = execution.ioStrategy() == ExecutionPlan::IOStrategy::pipelined
                                  ? ExtractEntryWriter::Writing::pipelined
                                  : ExtractEntryWriter::Writing::direct;
        if (!selectsALink()) {
            const auto threads = execution.encoderThreads();
            try {
                if (const auto shares = threads ? ParallelExtraction::shares(listing, plan, *threads) : std::nullopt) {
                    return ParallelExtraction::write(source, listing, plan, password, hooks, staging,
                                                     ExtractEntryWriter::Writing::byWorker, *shares);
                }
                JobResult result;
                ExtractEntryWriter::write(source, listing.tree.entries(), plan, password, hooks, staging,
                                          ExtractEntryWriter::Writing::byWorker, byEngine, result);
                return result;
            } catch (const ExtractEntryWriter::LinkMet &) {
                Log::engine().info(
                    "The archive holds links or names of two kinds; extracting with one worker, written by the engine");
                ExtractCommit::clear(staging.url);
            }
        }
        JobResult result;
        ExtractEntryWriter::write(source, listing.tree.entries(), plan, password, hooks, staging, byEngine, byEngine,
                                  result);
        return result;
    }

    bool selectsALink() const {
        return std::ranges::any_of(listing.tree.entries(), [this](const ArchiveEntry &entry) {
            return entry.isSymbolicLink && plan.selection.contains(entry.index);
        });
    }

    JobResult withLibarchive(bool fallbackAllowed) const {
        JobResult result;
        try {
            result = libarchivePass();
        } catch (const ArchiveError &error) {
            if (!fallbackAllowed || !EngineRouter::shouldRetry(error)) {
                throw;
            }
            Log::engine().info("libarchive extraction failed (" + std::string(error.caseName()) +
                               "); retrying with 7zz");
            try {
                return redoWithTool();
            } catch (const ArchiveError &fallbackError) {
                throw EngineRouter::toldAfterFallback(error, fallbackError);
            }
        }
        if (fallbackAllowed && EngineRouter::shouldRetry(result.failures, listing.tree)) {
            Log::engine().info("libarchive cannot decode some entries; extracting with 7zz");
            return redoWithTool();
        }
        return result;
    }

    // A tool that cannot open an archive that libarchive listed (one built without the format's codec, as Debian's
    // is for RAR) leaves it to libarchive, which writes what it can read and fails the entries it cannot decrypt.
    JobResult toolThenLibarchive() const {
        try {
            return withTool();
        } catch (const ArchiveError &error) {
            if (listing.engine == EngineID::sevenZip ||
                !std::holds_alternative<ArchiveError::UnsupportedFormat>(error.payload())) {
                throw;
            }
            Log::engine().info("7zz cannot open the archive; extracting with libarchive");
        }
        ExtractCommit::clear(staging.url);
        return libarchivePass();
    }

    JobResult write() const {
        const Route route = routeFor(listing);
        return route.toolFirst ? toolThenLibarchive() : withLibarchive(route.fallbackAllowed);
    }
};

} // namespace

JobResult ExtractOperation::run(const ArchiveSource &source, const ListResult &listing, const ExtractPlan &plan,
                                const std::optional<std::string> &password, const ExtractHooks &hooks,
                                const DiskSpace::CapacityProvider &capacity, const ExecutionPlan &execution,
                                SevenZipDriver &sevenZip, const FileSystem &fileSystem) {
    const auto start = std::chrono::steady_clock::now();

    if (source.volumeSet && !source.volumeSet->isComplete()) {
        throw ArchiveError::missingVolume(source.volumeSet->missing);
    }
    if (fileSystem.kind(source.primaryURL().path()) == FileSystem::ItemKind::none) {
        throw ArchiveError::notFound(source.primaryURL().path());
    }
    source.requireContent();
    if (!plan.destinationDirectory.isFileUrl() || !plan.destinationDirectory.path().starts_with('/')) {
        throw ArchiveError::notFound(plan.destinationDirectory.path());
    }
    const DiskSpace::Room room =
        DiskSpace::ensure(plan.estimatedBytes - plan.holeBytes, plan.destinationDirectory, capacity);
    const Staging staging = Staging::make(plan.destinationDirectory, fileSystem);

    JobResult result;
    runStaged(
        staging, plan.destinationDirectory.path(),
        [&] {
            const Extraction extraction{source, listing, plan, password, hooks, execution, sevenZip, staging};
            result = extraction.write();
            JobControl::checkpoint();
            ExtractCommit::commit(plan, staging, hooks, result, fileSystem);
        },
        room);

    result.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Log::archive().info("Extracted " + std::to_string(result.succeededEntries) + " entries, " +
                        std::to_string(result.failures.size()) + " failed, " + std::to_string(result.skipped.size()) +
                        " skipped in " + std::to_string(static_cast<std::int64_t>(result.duration * 1000)) + "ms");
    return result;
}

} // namespace kestro
