// Extracting a whole stream archive or small zip in one pass, its plan made from the headers that the pass met.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/ExtractPlanner.h"
#include "KestroEngine/EngineRouter.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/Staging.h"
#include "KestroSupport/Log.h"
#include "Operations/ExtractAudit.h"
#include "Operations/EntryStream.h"
#include "Operations/ExtractCommit.h"
#include "Operations/ExtractEntryWriter.h"
#include "Operations/ParallelExtraction.h"
#include "Operations/StagedWork.h"

namespace kestro {

namespace {

// Thrown when the archive turns out to need its listing before it is extracted.
struct ListingNeeded {
    const char *why;
};

// A zip goes in one pass when its directory shows one worker's work and no encrypted entry, and its unpacked size
// has room. Its listing comes first otherwise: it splits a large zip among workers, and an encrypted entry needs
// the password before its first byte, which is asked for when none was given. Whether the zip is worth several
// workers is judged by its weight alone: the threads that this job was given suit a stream of unknown content, and
// the listed extraction chooses its own.
ExtractEntryWriter::Admission zipAdmission(const ExtractOptions &options, const DiskSpace::Room &room) {
    return [&options, &room](const std::optional<ArchiveTotals> &totals) {
        if (!totals) {
            throw ListingNeeded{"its directory is not one the worker reads"};
        }
        if (totals->encryptedEntries > 0) {
            if (!options.password) {
                throw ArchiveError::passwordRequired();
            }
            throw ListingNeeded{"it holds encrypted entries"};
        }
        if (ParallelExtraction::mayShare(*totals)) {
            throw ListingNeeded{"its extraction is shared among workers"};
        }
        room.admit(totals->bytes);
    };
}

// One pass over the archive, whose worker writes until the first link; from there the engine writes, as it judges
// links in archive order (from the start in a zip whose directory shows a link). A file whose name a folder takes
// sends the whole pass back to the engine.
ExtractEntryWriter::Unlisted writeStream(const ArchiveSource &source, const ExtractOptions &options,
                                         const ExtractHooks &hooks, const ExecutionPlan &execution,
                                         const ExtractEntryWriter::Admission &admit, const DiskSpace::Room &room,
                                         const Staging &staging, JobResult &result) {
    const auto byEngine = execution.ioStrategy() == ExecutionPlan::IOStrategy::pipelined
                              ? ExtractEntryWriter::Writing::pipelined
                              : ExtractEntryWriter::Writing::direct;
    ExtractEntryWriter::Unlisted unlisted;
    try {
        ExtractEntryWriter::writeUnlisted(source, options.password, hooks, staging,
                                          ExtractEntryWriter::Writing::byWorker, byEngine, admit, room, unlisted,
                                          result);
        return unlisted;
    } catch (const ExtractEntryWriter::LinkMet &) {
        Log::engine().info("The archive holds names of two kinds; extracting again, written by the engine");
        ExtractCommit::clear(staging.url);
    }
    unlisted = {};
    result = {};
    ExtractEntryWriter::writeUnlisted(source, options.password, hooks, staging, byEngine, byEngine, {}, room, unlisted,
                                      result);
    return unlisted;
}

// A single file of a format that one pass of libarchive extracts whole, with no code page but UTF-8 asked for.
bool admitsOnePass(const ArchiveSource &source, const ExtractOptions &options, std::optional<ArchiveFormat> format) {
    if (source.volumeSet || source.urls.size() != 1 ||
        (options.encodingOverride && *options.encodingOverride != NameEncoding::utf8)) {
        return false;
    }
    return format && (entrystream::isEntryStream(*format) || *format == ArchiveFormat::zip) &&
           EngineRouter::route({.format = format, .operation = EngineOperationKind::extract, .encrypted = false})
                   .primary == EngineID::libarchive;
}

// The pass wrote the single top folder under its own name; the plan drops it, so its items take its place at the
// top of the staging folder, and its own entries are none of the extraction's. The pass judged each link where it
// stood below that folder: lifted one level, a link may now lead out, and is refused as the listed extraction,
// which judges it at its final place, refuses it.
void dropFlattenedRoot(const std::string &root, const Staging &staging, const ExtractEntryWriter::Unlisted &unlisted,
                       JobResult &result) {
    if (!ExtractAudit::liftFlattenedRoot(staging, root)) {
        return;
    }
    if (const auto entries = unlisted.topFolderEntries.find(root); entries != unlisted.topFolderEntries.end()) {
        result.succeededEntries -= entries->second;
    }
    std::vector<ExtractAudit::NamedLink> lifted;
    for (const auto &[place, name] : unlisted.links) {
        if (place.size() > 1 && place.front() == root) {
            lifted.emplace_back(std::vector<std::string>(place.begin() + 1, place.end()), name);
        }
    }
    result.succeededEntries -=
        ExtractAudit::refuseEscapingLinks(staging, lifted, "Rejected symlink escaping the destination", result);
}

} // namespace

bool ExtractOperation::extractsWithoutListing(const ArchiveSource &source, const ExtractOptions &options) {
    return admitsOnePass(source, options, source.formatByName());
}

std::optional<JobResult> ExtractOperation::runUnlisted(const ArchiveSource &source, const ExtractOptions &options,
                                                       const ExtractHooks &hooks,
                                                       const DiskSpace::CapacityProvider &capacity,
                                                       const ExecutionPlan &execution, const FileSystem &fileSystem) {
    auto whole = runUnlistedWhole(source, options, hooks, capacity, execution, fileSystem);
    if (!whole) {
        return std::nullopt;
    }
    return std::move(whole->result);
}

std::optional<WholeExtraction>
ExtractOperation::runUnlistedWhole(const ArchiveSource &source, const ExtractOptions &options,
                                   const ExtractHooks &hooks, const DiskSpace::CapacityProvider &capacity,
                                   const ExecutionPlan &execution, const FileSystem &fileSystem) {
    const auto start = std::chrono::steady_clock::now();
    const Url archive = source.primaryURL();
    if (fileSystem.kind(archive.path()) == FileSystem::ItemKind::none) {
        throw ArchiveError::notFound(archive.path());
    }
    source.requireContent();
    // The name promised one pass; the file's first bytes decide, read here rather than where the job was asked for.
    const auto format = source.detectFormat();
    if (!admitsOnePass(source, options, format)) {
        return std::nullopt;
    }
    const bool isZip = format == ArchiveFormat::zip;
    const Url destination =
        ExtractPlanner::plan(archive, EntryTree({}), options, EntrySelection::all()).destinationDirectory;
    if (!destination.isFileUrl() || !destination.path().starts_with('/')) {
        throw ArchiveError::notFound(destination.path());
    }
    // The stream's unpacked size is known only at its end: at least the archive itself must fit, and then every byte
    // the pass meets.
    const DiskSpace::Room room = DiskSpace::ensure(source.fileBytes(), destination, capacity);
    const Staging staging = Staging::make(destination, fileSystem);

    const ExtractEntryWriter::Admission admit = isZip ? zipAdmission(options, room) : ExtractEntryWriter::Admission{};
    std::optional<WholeExtraction> whole;
    runStaged(
        staging, destination.path(),
        [&] {
            JobResult written;
            ExtractEntryWriter::Unlisted unlisted;
            try {
                unlisted = writeStream(source, options, hooks, execution, admit, room, staging, written);
            } catch (const ExtractEntryWriter::ForeignNameMet &) {
                Log::engine().info("The archive has names that are not UTF-8; it is listed before it is extracted");
                return;
            } catch (const ListingNeeded &needed) {
                Log::engine().info(std::string("The zip is listed before it is extracted: ") + needed.why);
                return;
            } catch (const ArchiveError &error) {
                if (!isZip || !EngineRouter::shouldRetry(error)) {
                    throw;
                }
                Log::engine().info("libarchive cannot read the zip (" + std::string(error.caseName()) +
                                   "); it is listed before it is extracted with 7zz");
                return;
            }
            ExtractCommit::removeUnplaced(staging);
            written.engine = EngineID::libarchive;
            // The listed extraction hands a zip that libarchive cannot decode to the 7-Zip tool.
            if (isZip && EngineRouter::shouldRetry(written)) {
                Log::engine().info("libarchive cannot decode some entries; the zip is listed before it is extracted");
                return;
            }
            ListResult listing{.source = source,
                               .format = format,
                               .engineFormatName = {},
                               .tree = EntryTree(std::move(unlisted.headers).finish(NameEncoding::utf8)),
                               .encoding = NameEncoding::utf8,
                               .encodingVerdict = {},
                               .hasEncryptedEntries = false,
                               .engine = EngineID::libarchive};
            const ExtractPlan plan = ExtractPlanner::plan(archive, listing.tree, options, EntrySelection::all());
            JobControl::checkpoint();
            if (plan.flattenedRoot) {
                dropFlattenedRoot(*plan.flattenedRoot, staging, unlisted, written);
            }
            ExtractCommit::commit(plan, staging, hooks, written, fileSystem);
            whole = WholeExtraction{std::move(listing), plan, std::move(written)};
        },
        room);
    if (!whole) {
        return std::nullopt;
    }
    auto &result = whole->result;
    result.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Log::archive().info("Extracted " + std::to_string(result.succeededEntries) + " entries in one pass, " +
                        std::to_string(result.failures.size()) + " failed, " + std::to_string(result.skipped.size()) +
                        " skipped in " + std::to_string(static_cast<std::int64_t>(result.duration * 1000)) + "ms");
    return whole;
}

} // namespace kestro
