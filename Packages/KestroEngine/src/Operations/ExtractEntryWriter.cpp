#include "ExtractEntryWriter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <variant>

#include <archive.h>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/PathSafety.h"
#include "KestroEngine/EngineDefaults.h"
#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroSupport/Json.h"
#include "KestroSupport/Log.h"
#include "Operations/EntryStream.h"
#include "Operations/ListingMatch.h"
#include "Safety/PipelinedWriter.h"
#include "Safety/StagedItems.h"
#include "Safety/StagedPlace.h"
#include "Safety/StagingTree.h"

namespace kestro {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t checkpointDistance = 1024 * 1024;
constexpr Clock::duration reportInterval = std::chrono::milliseconds(50);

bool allowsRawStream(const ArchiveSource &source) {
    const auto format = source.detectFormat();
    return format == ArchiveFormat::gzip || format == ArchiveFormat::bzip2 || format == ArchiveFormat::xz ||
           format == ArchiveFormat::zstd;
}

// Sums of sizes that an archive states: untrusted, so they saturate rather than overflow.
std::int64_t sizeSum(std::int64_t total, std::int64_t more) {
    more = std::max<std::int64_t>(more, 0);
    return more > std::numeric_limits<std::int64_t>::max() - total ? std::numeric_limits<std::int64_t>::max()
                                                                   : total + more;
}

// An entry whose size is unknown may be large.
bool spansSeveralBlocks(const RawEntry &raw) {
    return !raw.sizeIsSet || raw.size > EngineDefaults::readBlockSize;
}

std::optional<std::chrono::system_clock::time_point> modifiedAtOf(const RawEntry &raw) {
    if (!raw.modifiedAt) {
        return std::nullopt;
    }
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(*raw.modifiedAt);
}

// A folder named "." or "./" is the destination folder itself, which stands already.
bool isDestinationItself(const RawEntry &raw, const EntryPath &path) {
    return raw.fileType == S_IFDIR && !raw.rawPath.empty() && !path.isAbsolute() &&
           std::ranges::all_of(path.components(), [](const std::string &component) { return component == "."; });
}

// A hard link's target that lies outside the destination, as a link leading there would.
bool leavesDestination(const PathSafety::SanitizeResult &target) {
    const auto *reason = std::get_if<UnsafePathReason>(&target);
    return reason != nullptr &&
           (*reason == UnsafePathReason::absolute || *reason == UnsafePathReason::parentReference ||
            *reason == UnsafePathReason::driveLetter);
}

// Keeps the pipelined writer from holding blocks for a file that is about to go away, whatever ends the file.
class FlushOnExit {
public:
    explicit FlushOnExit(PipelinedWriter *writer) : writer_(writer) {}
    ~FlushOnExit() {
        if (writer_ == nullptr) {
            return;
        }
        try {
            writer_->flush();
        } catch (...) { // already reported to the file, or the file failed for another reason
        }
    }
    FlushOnExit(const FlushOnExit &) = delete;
    FlushOnExit &operator=(const FlushOnExit &) = delete;

private:
    PipelinedWriter *writer_;
};

// What a pass without a listing is given, and what it fills.
struct WithoutListing {
    ExtractEntryWriter::Unlisted &learnt;
    const ExtractEntryWriter::Admission &admit;
    // The room found before the pass, which the data it meets must fit in with the margin.
    const DiskSpace::Room &room;
};

class EntryPass {
public:
    EntryPass(const ArchiveSource &source, const std::vector<ArchiveEntry> &listedEntries, const ExtractPlan &plan,
              const std::optional<std::string> &password, const ExtractEntryWriter::Share *share,
              ExtractEntryWriter::ProgressReport report, const Staging &staging, ExtractEntryWriter::Writing writing,
              JobResult &result, ExtractEntryWriter::Writing handedOver, const WithoutListing *withoutListing = nullptr)
        : plan_(plan), share_(share), unlisted_(withoutListing != nullptr ? &withoutListing->learnt : nullptr),
          admit_(withoutListing != nullptr && withoutListing->admit ? &withoutListing->admit : nullptr),
          room_(withoutListing != nullptr ? &withoutListing->room : nullptr), handedOverWriting_(handedOver),
          archiveBytes_(withoutListing != nullptr ? source.fileBytes() : 0), report_(std::move(report)),
          staging_(staging),
          result_(result), context_{password.has_value(), source.volumeSet, false, source.fileName()},
          byWorker_(writing == ExtractEntryWriter::Writing::byWorker),
          tree_(staging.url.path(), std::nullopt, staging.placedItems.get()),
          reader_(openReader(source, listedEntries, password)) {
        if (unlisted_ == nullptr) {
            match_.emplace(listedEntries, [this](std::int64_t index) { return isSelected(index); });
        }
        progress_.totalBytes = plan.estimatedBytes;
        progress_.totalEntries = plan.entryCount;
        if (writing == ExtractEntryWriter::Writing::pipelined) {
            writer_.emplace();
        }
    }

    void run() {
        try {
            if (admit_ != nullptr && byWorker_) {
                (*admit_)(reader_.zipTotals());
            }
            if (byWorker_ && reader_.zipTotals() && reader_.zipTotals()->symbolicLinks > 0) {
                // The worker, told the same, sends the data of a zip that holds a link for this pass to write.
                takeOverWriting();
            }
            if (unlisted_ != nullptr && reader_.zipTotals()) {
                matchZipDirectory();
                // As a plan made from the directory would count them: its bytes, and its entries but the folders.
                progress_.totalBytes = reader_.zipTotals()->bytes;
                progress_.totalEntries = std::ranges::count_if(
                    directoryEntries_, [](const ArchiveEntry &entry) { return !entry.isDirectory; });
            }
            extractAll();
        } catch (...) {
            if (byWorker_) {
                // The ended worker may leave a file it was writing under its temporary name.
                reader_.close();
                tree_.removeTemporaryFiles(workerPrefix());
            }
            throw;
        }
    }

private:
    void extractAll() {
        for (;;) {
            JobControl::checkpoint();
            std::optional<RawEntry> raw;
            try {
                raw = reader_.nextEntry();
            } catch (const LibarchiveFailure &failure) {
                throw ErrorClassifier::classify(failure, context_);
            }
            // A damaged header stepped over names no entry: it fails the archive, and the entries after it are
            // extracted.
            for (const auto &damage : reader_.takeDamagedHeaders()) {
                result_.failures.push_back(
                    EntryFailure{context_.fileName, ErrorClassifier::classify(damage, context_)});
            }
            if (!raw) {
                break;
            }
            extract(*raw);
        }
        if (match_) {
            match_->requireEveryCoveredEntryMet();
        }
        removeRedirectedLinks();
        progress_.currentEntryName.reset();
        if (unlisted_ != nullptr && !reader_.zipTotals()) {
            // The stream has ended: what was written is all of it.
            progress_.totalBytes = progress_.completedBytes;
        }
        if (report_) {
            report_(progress_);
        }
    }

    // A pass without a listing holds a zip's headers to its directory, as the listed extraction holds them to the
    // listing made from it: the local headers that libarchive reads may say otherwise.
    void matchZipDirectory() {
        EntryListBuilder directory;
        try {
            for (const auto &entry : reader_.zipDirectory()) {
                directory.add(entry);
            }
        } catch (const LibarchiveFailure &failure) {
            throw ErrorClassifier::classify(failure, context_);
        }
        directoryEntries_ = std::move(directory).finish(NameEncoding::utf8);
        match_.emplace(directoryEntries_, [](std::int64_t) { return true; });
    }

    LibarchiveReader openReader(const ArchiveSource &source, const std::vector<ArchiveEntry> &listedEntries,
                                const std::optional<std::string> &password) {
        if (byWorker_) {
            try {
                return LibarchiveReader::placing(source.urls, password, allowsRawStream(source),
                                                 placementOf(listedEntries));
            } catch (const LibarchiveFailure &failure) {
                throw ErrorClassifier::classify(failure, context_);
            }
        }
        // Only the selected entries' data crosses from the worker.
        std::optional<std::vector<std::int64_t>> wanted;
        if (share_ != nullptr) {
            wanted = share_->indexes;
        } else if (const auto *chosen = std::get_if<EntrySelection::Indexes>(&plan_.selection.value)) {
            wanted.emplace(chosen->indexes.begin(), chosen->indexes.end());
        }
        try {
            if (unlisted_ != nullptr) {
                return LibarchiveReader::withZipDirectory(source.urls, password, allowsRawStream(source));
            }
            return LibarchiveReader(source.urls, password, allowsRawStream(source), std::move(wanted));
        } catch (const LibarchiveFailure &failure) {
            throw ErrorClassifier::classify(failure, context_);
        }
    }

    // Every selected entry that the listing shows as no link, at the place `extract` gives it.
    LibarchiveReader::Placement placementOf(const std::vector<ArchiveEntry> &listedEntries) {
        LibarchiveReader::Placement placement{.stagingRoot = staging_.url.path(),
                                              .temporaryPrefix = workerPrefix(),
                                              .places = {},
                                              .byName = unlisted_ != nullptr,
                                              .handsOverAtLinks = share_ == nullptr,
                                              .sendsZipDirectory = unlisted_ != nullptr};
        // The worker writes ahead of the headers that the pass admits: it stops itself before the margin.
        if (room_ != nullptr) {
            placement.writeLimit = std::max<std::int64_t>(room_->available - room_->margin, 0);
        }
        for (const auto &entry : listedEntries) {
            if (entry.isSymbolicLink || !isSelected(entry.index) || placement.places.contains(entry.index)) {
                continue;
            }
            if (auto place = stagedplace::below(entry.path, plan_.flattenedRoot, staging_.url)) {
                placement.places.emplace(entry.index, std::move(*place));
                placedIndexes_.insert(entry.index);
            }
        }
        return placement;
    }

    void takeOverWriting() {
        byWorker_ = false;
        if (handedOverWriting_ == ExtractEntryWriter::Writing::pipelined) {
            writer_.emplace();
        }
    }

    // The worker's unfinished files are told apart from this pass's own.
    std::string workerPrefix() const { return tree_.temporaryPrefix() + "worker-"; }

    ClassificationContext entryContext(const RawEntry &raw) const {
        ClassificationContext context = context_;
        context.entryIsEncrypted = raw.isDataEncrypted;
        return context;
    }

    void skipData(const RawEntry &raw) { ExtractEntryWriter::skip(reader_, raw, entryContext(raw)); }

    bool isSelected(std::int64_t index) const {
        return share_ != nullptr ? std::ranges::binary_search(share_->indexes, index) : plan_.selection.contains(index);
    }

    // The entry's path as listed, or as its header gives it when the pass has no listing; nothing when the entry
    // is not extracted.
    const EntryPath *pathOf(const RawEntry &raw) {
        if (unlisted_ != nullptr) {
            if (match_ && match_->match(raw) == nullptr) {
                Log::engine().error("Entry " + std::to_string(raw.index) + " is not in the zip's directory");
                throw ArchiveError::damaged(DamageReason::headerCorrupt);
            }
            unlisted_->headers.add(raw);
            if (!unlisted_->headers.foreignNames().empty()) {
                throw ExtractEntryWriter::ForeignNameMet();
            }
            // The entry's failures name it by the header's own path, whose storage they share.
            unlistedPath_ = unlisted_->headers.back().path;
            return &unlistedPath_;
        }
        const ArchiveEntry *listed = match_->match(raw);
        return listed != nullptr && isSelected(raw.index) ? &listed->path : nullptr;
    }

    bool isPlaced(const RawEntry &raw) const {
        const bool hasPlace = unlisted_ != nullptr || placedIndexes_.contains(raw.index);
        return byWorker_ && hasPlace && LibarchiveReader::placesItself(raw);
    }

    void extract(const RawEntry &raw) {
        if (byWorker_ && share_ == nullptr && LibarchiveReader::endsPlacing(raw)) {
            // The worker hands this entry and every one after it to this pass to write. A share throws `LinkMet`.
            takeOverWriting();
        }
        const EntryPath *listed = pathOf(raw);
        if (listed == nullptr) {
            skipData(raw);
            return;
        }
        const EntryPath &path = *listed;
        if (raw.damage) {
            skipData(raw);
            const LibarchiveFailure damage(ARCHIVE_WARN, 0, *raw.damage, path.path());
            result_.failures.push_back(EntryFailure{
                path.sharedPath(), ErrorClassifier::classifyEntry(damage, entryContext(raw), path.path())});
            countEntry();
            return;
        }
        if (isDestinationItself(raw, path)) {
            skipData(raw);
            return;
        }
        progress_.currentEntryName = path.name().empty() ? path.path() : path.name();

        auto sanitized = path.isAbsolute() ? PathSafety::SanitizeResult(UnsafePathReason::absolute)
                                           : PathSafety::sanitize(path.path(), path.rawBytes());
        if (const auto *reason = std::get_if<UnsafePathReason>(&sanitized)) {
            rejectUnsafe(path.sharedPath(), *reason);
            skipData(raw);
            return;
        }
        const auto staged = stagedplace::components(std::move(sanitized), plan_.flattenedRoot);
        const auto &components = std::get<PathSafety::Components>(staged);
        if (components.empty()) {
            skipData(raw);
            return;
        }
        const auto target = PathSafety::destination(components, staging_.url);
        if (std::holds_alternative<UnsafePathReason>(target)) {
            recordUnsafe(path.sharedPath());
            skipData(raw);
            return;
        }
        const std::string targetPath = std::get<Url>(target).path();
        if (room_ != nullptr && raw.sizeIsSet) {
            room_->admit(sizeSum(progress_.completedBytes - holeBytes_, raw.dataSize.value_or(raw.size)));
        }
        const std::int64_t entryStart = progress_.completedBytes;
        try {
            if (isPlaced(raw)) {
                adoptPlaced(raw, path.sharedPath(), components);
            } else {
                extractItem(raw, path.sharedPath(), components);
            }
        } catch (const ArchiveError &error) {
            recordFailure(path.sharedPath(), error);
        } catch (const std::system_error &error) {
            // A link stands where the entry needs a folder ("s -> /etc", then "s/passwd"). A plain file standing
            // there (ENOTDIR) is an ordinary failure of this entry.
            if (error.code() == std::errc::too_many_symbolic_link_levels) {
                rejectUnsafe(path.sharedPath(), UnsafePathReason::symlinkEscapes);
                return;
            }
            // A folder holding entries stands where a file would go: replacing it would lose what was written
            // there, so the file fails alone.
            if (error.code() == std::errc::is_a_directory) {
                Log::file().warning("Rejected file whose place a folder holding entries takes");
                recordUnsafe(path.sharedPath());
                return;
            }
            // The worker stops before the margin as a full disk stops it: either way the pass tells its own
            // figures, the rest of this entry still needed.
            if (room_ != nullptr && error.code() == std::errc::no_space_on_device) {
                const std::int64_t entryWritten = progress_.completedBytes - entryStart;
                throw room_->filledUp(progress_.completedBytes - holeBytes_,
                                      raw.sizeIsSet ? std::max<std::int64_t>(raw.size - entryWritten, 1) : 1);
            }
            recordFailure(path.sharedPath(), ErrorClassifier::classify(error.code(), targetPath));
        }
    }

    void extractItem(const RawEntry &raw, const SharedString &name, const PathSafety::Components &components) {
        const std::uint32_t type = raw.fileType;
        if (type == S_IFLNK && raw.symlinkTarget) {
            skipData(raw);
            if (share_ != nullptr) {
                // Links are judged against the whole finished tree, which no single share holds.
                throw ExtractEntryWriter::LinkMet();
            }
            if (!tree_.linkStaysInside(components, *raw.symlinkTarget)) {
                Log::file().warning("Rejected symlink escaping the destination");
                recordUnsafe(name);
                return;
            }
            tree_.createSymlink(components, *raw.symlinkTarget);
            linkNames_.emplace(components, name);
            succeed();
        } else if (type == S_IFDIR) {
            tree_.createFolder(components);
            skipData(raw);
            succeedFolder(components);
        } else if (raw.hardlinkTarget) {
            if (share_ != nullptr) {
                // Its source may be in another share's tree, which this one cannot see.
                skipData(raw);
                throw ExtractEntryWriter::LinkMet();
            }
            extractHardLink(raw, name, components);
        } else if (type == S_IFREG) {
            writeFile(raw, name, components);
        } else {
            skipData(raw);
            skipUnsupported(name);
        }
    }

    // A folder or file that the worker made at its place: a file is renamed from its temporary name.
    void adoptPlaced(const RawEntry &raw, const SharedString &name, const PathSafety::Components &components) {
        // The worker makes the folders leading to the entry before it writes it, and they stand if it then fails.
        if (staging_.placedItems) {
            staging_.placedItems->recordParentsOf(components);
        }
        const bool isFolder = raw.fileType == S_IFDIR;
        const std::int64_t entryStart = progress_.completedBytes;
        // The worker seeks over a sparse entry's holes: of what it read, no more than the entry's data took room.
        const std::int64_t holesBefore = holeBytes_;
        const auto countHoles = [&](std::int64_t length) {
            holeBytes_ = sizeSum(holesBefore, raw.dataSize ? length - std::min(length, *raw.dataSize) : 0);
        };
        LibarchiveReader::Placed placed;
        try {
            placed = reader_.awaitPlaced([&](std::int64_t bytesRead) {
                progress_.completedBytes = sizeSum(entryStart, bytesRead);
                countHoles(bytesRead);
                admitWritten();
                JobControl::checkpoint();
                reportThrottled();
            });
        } catch (const LibarchiveFailure &failure) {
            ArchiveError error = ErrorClassifier::classifyEntry(failure, entryContext(raw), name);
            if (error.abortsWholeJob()) {
                throw error;
            }
            if (isFolder) {
                // The folder stands; only skipping its data failed.
                folderStands();
                return;
            }
            result_.failures.push_back(EntryFailure{name, std::move(error)});
            result_.bytesWritten += progress_.completedBytes - entryStart;
            return;
        }
        if (isFolder) {
            tree_.adoptFolder(components);
            succeedFolder(components);
            return;
        }
        try {
            tree_.adoptFile(components, placed.temporaryName, {placed.length, raw.mode, modifiedAtOf(raw)});
        } catch (const std::system_error &error) {
            // A folder stands at the file's name. Of two entries of one name the later stands, which only a pass
            // writing in archive order tells: the worker may have made a later folder before this file was named.
            if (error.code() == std::errc::is_a_directory) {
                throw ExtractEntryWriter::LinkMet();
            }
            throw;
        }
        progress_.completedBytes = sizeSum(entryStart, placed.length);
        countHoles(placed.length);
        result_.bytesWritten = sizeSum(result_.bytesWritten, placed.length);
        admitWritten();
        succeed();
    }

    // Only a file that this extraction wrote may be duplicated: anything else the link names is refused. A link
    // that carries data (a newc cpio gives it with the last name of a file, the earlier names empty) writes it to
    // its own name and to every name of the file before it.
    void extractHardLink(const RawEntry &raw, const SharedString &name, const PathSafety::Components &components) {
        auto target = PathSafety::sanitize(*raw.hardlinkTarget, std::nullopt);
        if (leavesDestination(target)) {
            skipData(raw);
            Log::file().warning("Rejected hard link leaving the destination");
            recordUnsafe(name);
            return;
        }
        const auto source = stagedplace::components(std::move(target), plan_.flattenedRoot);
        const auto *sourceComponents = std::get_if<PathSafety::Components>(&source);
        if (sourceComponents == nullptr || sourceComponents->empty() ||
            !std::holds_alternative<Url>(PathSafety::destination(*sourceComponents, staging_.url))) {
            skipData(raw);
            skipUnsupported(name);
            return;
        }
        auto &names = hardLinkNames_[*sourceComponents];
        if (raw.sizeIsSet && raw.size > 0 && tree_.wasWritten(*sourceComponents)) {
            if (writeFile(raw, name, components)) {
                tree_.copyWrittenFile(components, *sourceComponents);
                for (const auto &earlier : names) {
                    tree_.copyWrittenFile(components, earlier);
                }
                names.push_back(components);
            }
            return;
        }
        skipData(raw);
        if (tree_.copyWrittenFile(*sourceComponents, components)) {
            names.push_back(components);
            succeed();
            return;
        }
        skipUnsupported(name);
    }

    void skipUnsupported(const std::string &name) {
        result_.skipped.push_back(EntrySkip{name, EntrySkip::Reason::unsupportedEntryType});
        countEntry();
    }

    // Whether the file was written whole.
    bool writeFile(const RawEntry &raw, const SharedString &name, const PathSafety::Components &components) {
        std::int64_t written = 0;
        // A file of one block overlaps nothing with decompression, since it is flushed before its commit: handing
        // it to the writer thread would only add two thread switches per file.
        PipelinedWriter *writer = writer_ && spansSeveralBlocks(raw) ? &*writer_ : nullptr;
        try {
            // Destroyed uncommitted on any way out, the file takes its partial data with it.
            StagingTree::PendingFile file = tree_.createFile(components, raw.mode);
            {
                const FlushOnExit flushOnExit(writer);
                std::int64_t sinceCheckpoint = 0;
                reader_.readData(
                    [&](std::span<const std::byte> block) {
                        if (writer != nullptr) {
                            writer->enqueue(std::vector<std::byte>(block.begin(), block.end()),
                                            [&file](std::span<const std::byte> data) { file.write(data); });
                        } else {
                            file.write(block);
                        }
                        const auto length = static_cast<std::int64_t>(block.size());
                        written += length;
                        sinceCheckpoint += length;
                        progress_.completedBytes += length;
                        if (sinceCheckpoint >= checkpointDistance) {
                            admitWritten();
                            JobControl::checkpoint();
                            reportThrottled();
                            sinceCheckpoint = 0;
                        }
                    },
                    [&](std::int64_t hole) {
                        // A hole takes no room: it is counted as the file's, never against the room.
                        if (writer != nullptr) {
                            writer->enqueue({}, [&file, hole](std::span<const std::byte>) { file.skipHole(hole); });
                        } else {
                            file.skipHole(hole);
                        }
                        written = sizeSum(written, hole);
                        progress_.completedBytes = sizeSum(progress_.completedBytes, hole);
                        holeBytes_ = sizeSum(holeBytes_, hole);
                    });
                if (writer != nullptr) {
                    writer->flush();
                }
            }
            file.commit(modifiedAtOf(raw));
        } catch (const LibarchiveFailure &failure) {
            ArchiveError error = ErrorClassifier::classifyEntry(failure, entryContext(raw), name);
            if (error.abortsWholeJob()) {
                throw error;
            }
            result_.failures.push_back(EntryFailure{name, std::move(error)});
            result_.bytesWritten += written;
            return false;
        }
        result_.bytesWritten += written;
        succeed();
        return true;
    }

    // Links are judged again on the finished tree: one created later may redirect one that was inside.
    void removeRedirectedLinks() {
        for (const auto &link : tree_.removeEscapingLinks()) {
            Log::file().warning("Rejected symlink escaping the destination");
            recordUnsafe(linkNames_.at(link));
            linkNames_.erase(link);
            --result_.succeededEntries;
            --progress_.completedEntries;
        }
        if (unlisted_ != nullptr) {
            for (const auto &place : tree_.links()) {
                if (const auto name = linkNames_.find(place); name != linkNames_.end()) {
                    unlisted_->links.emplace_back(place, name->second);
                }
            }
        }
    }

    void rejectUnsafe(const SharedString &name, UnsafePathReason reason) {
        Log::file().warning("Rejected unsafe entry (" + std::string(rawValue(reason)) + ")");
        recordUnsafe(name);
    }

    // The failure alone holds the name: a skip beside it would keep it again and is shown nowhere.
    void recordUnsafe(const SharedString &name) {
        result_.failures.push_back(EntryFailure{name, ArchiveError::unsafePath(name)});
    }

    void recordFailure(const SharedString &name, ArchiveError error) {
        if (error.abortsWholeJob()) {
            throw error;
        }
        result_.failures.push_back(EntryFailure{name, std::move(error)});
        countEntry();
    }

    void succeed() {
        ++result_.succeededEntries;
        countEntry();
    }

    void succeedFolder(const PathSafety::Components &components) {
        if (unlisted_ != nullptr && components.size() == 1) {
            ++unlisted_->topFolderEntries[components.front()];
        }
        folderStands();
    }

    // A folder is a success of the pass but no step of its progress, whose total counts the other entries.
    void folderStands() {
        ++result_.succeededEntries;
        reportThrottled();
    }

    void countEntry() {
        ++progress_.completedEntries;
        reportThrottled();
    }

    // Data of a size that the header did not state still has to fit.
    void admitWritten() const {
        if (room_ != nullptr) {
            room_->admit(progress_.completedBytes - holeBytes_);
        }
    }

    void reportThrottled() {
        if (!report_) {
            return;
        }
        const auto now = Clock::now();
        if (lastReport_ && now - *lastReport_ < reportInterval) {
            return;
        }
        lastReport_ = now;
        estimateStreamTotal();
        report_(progress_);
    }

    void estimateStreamTotal() {
        if (unlisted_ == nullptr || reader_.zipTotals()) {
            return;
        }
        progress_.totalBytes =
            entrystream::totalPointedTo(progress_.completedBytes, reader_.archivePosition(), archiveBytes_);
    }

    const ExtractPlan &plan_;
    const ExtractEntryWriter::Share *share_;
    ExtractEntryWriter::Unlisted *unlisted_;
    const ExtractEntryWriter::Admission *admit_; // asked before the first entry of a pass whose worker writes
    const DiskSpace::Room *room_;                // a pass without a listing: the room its data must fit in
    // How the pass writes what a placing worker hands over.
    ExtractEntryWriter::Writing handedOverWriting_;
    std::int64_t holeBytes_ = 0; // of the sparse files written so far, which take no room
    std::int64_t archiveBytes_;  // a pass without a listing: the size of the archive's files
    EntryPath unlistedPath_;     // the current entry's, in a pass without a listing
    ExtractEntryWriter::ProgressReport report_;
    const Staging &staging_;
    JobResult &result_;
    ClassificationContext context_;
    bool byWorker_;
    std::unordered_set<std::int64_t> placedIndexes_; // the entries the worker writes; filled before it starts
    StagingTree tree_;
    LibarchiveReader reader_;
    // The entries of a zip's directory, which a pass without a listing holds its headers to.
    std::vector<ArchiveEntry> directoryEntries_;
    // Each header is held to its listed entry: the listing's, or the directory's in a pass without a listing.
    std::optional<ListingMatch> match_;
    std::map<PathSafety::Components, SharedString> linkNames_; // each created link's entry name
    // The names copied from each hard link's target, which data coming with a later name reaches as well.
    std::map<PathSafety::Components, std::vector<PathSafety::Components>> hardLinkNames_;
    JobProgress progress_;
    std::optional<Clock::time_point> lastReport_;
    // Declared last: finished, and its thread ended, before anything it writes to goes away.
    std::optional<PipelinedWriter> writer_;
};

} // namespace

void ExtractEntryWriter::write(const ArchiveSource &source, const std::vector<ArchiveEntry> &listedEntries,
                               const ExtractPlan &plan, const std::optional<std::string> &password,
                               const ExtractHooks &hooks, const Staging &staging, Writing writing, Writing handedOver,
                               JobResult &result) {
    EntryPass(source, listedEntries, plan, password, nullptr, hooks.progress, staging, writing, result, handedOver)
        .run();
}

void ExtractEntryWriter::writeUnlisted(const ArchiveSource &source, const std::optional<std::string> &password,
                                       const ExtractHooks &hooks, const Staging &staging, Writing writing,
                                       Writing handedOver, const Admission &admit, const DiskSpace::Room &room,
                                       Unlisted &unlisted, JobResult &result) {
    // Nothing of the plan but its selection and flattened root reaches the pass.
    const ExtractPlan everything{.archive = source.primaryURL(),
                                 .destinationDirectory = staging.url,
                                 .flattenedRoot = std::nullopt,
                                 .selection = EntrySelection::all(),
                                 .conflictPolicy = ConflictPolicy::rename,
                                 .estimatedBytes = 0,
                                 .entryCount = 0};
    const WithoutListing withoutListing{unlisted, admit, room};
    EntryPass(source, {}, everything, password, nullptr, hooks.progress, staging, writing, result, handedOver,
              &withoutListing)
        .run();
}

void ExtractEntryWriter::writeShare(const ArchiveSource &source, const std::vector<ArchiveEntry> &listedEntries,
                                    const ExtractPlan &plan, const std::optional<std::string> &password,
                                    const Share &share, ProgressReport report, const Staging &staging, Writing writing,
                                    JobResult &result) {
    EntryPass(source, listedEntries, plan, password, &share, std::move(report), staging, writing, result,
              Writing::direct)
        .run();
}

void ExtractEntryWriter::skip(LibarchiveReader &reader, const RawEntry &raw, ClassificationContext context) {
    try {
        reader.skipData();
    } catch (const LibarchiveFailure &failure) {
        context.entryIsEncrypted = raw.isDataEncrypted;
        ArchiveError error = ErrorClassifier::classify(failure, context);
        if (error.abortsWholeJob()) {
            throw error;
        }
    }
}

} // namespace kestro
