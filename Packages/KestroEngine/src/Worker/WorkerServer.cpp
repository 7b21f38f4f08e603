#include "WorkerServer.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "Confinement.h"
#include "DecodeAhead.h"
#include "KestroEngine/EngineDefaults.h"
#include "KestroEngine/LibarchiveRuntime.h"
#include "KestroSupport/Log.h"
#include "Libarchive/ArchiveDecoder.h"
#include "Libarchive/ZipDirectoryListing.h"
#include "Safety/StagedPlace.h"
#include "Safety/StagingTree.h"
#include "WorkerWire.h"

namespace kestro::worker {

namespace {

constexpr int unusableRequest = 2;
constexpr int outputLost = 4;

std::vector<std::byte> readAll(int input) {
    std::vector<std::byte> bytes;
    std::array<std::byte, 64 * 1024> buffer;
    for (;;) {
        const auto got = ::read(input, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw std::system_error(errno, std::system_category(), "read request");
        }
        if (got == 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
    }
}

// Thrown when the parent no longer reads: there is nobody left to answer.
struct OutputClosed {};

// Small frames wait in a buffer and go out together, so that an archive of many small entries costs few writes and
// few wake-ups of the engine; the buffer leaves when it is full, when it has waited long enough to matter for
// progress, before entry data and whenever the caller flushes it.
class FrameWriter {
public:
    explicit FrameWriter(int output) : output_(output) {}

    void write(std::span<const std::byte> frame) {
        buffered_.insert(buffered_.end(), frame.begin(), frame.end());
        if (buffered_.size() >= bufferLimit || std::chrono::steady_clock::now() - lastFlush_ >= flushInterval) {
            flush();
        }
    }

    void data(std::span<const std::byte> block) {
        flush();
        auto header = frameHeader(FrameKind::data, block.size());
        writeAll({{header.data(), header.size()}, {const_cast<std::byte *>(block.data()), block.size()}});
    }

    void flush() {
        if (!buffered_.empty()) {
            writeAll({{buffered_.data(), buffered_.size()}});
            buffered_.clear();
        }
        lastFlush_ = std::chrono::steady_clock::now();
    }

private:
    static constexpr std::size_t bufferLimit = 64 * 1024;
    static constexpr auto flushInterval = std::chrono::milliseconds(20);

    void writeAll(std::vector<iovec> pieces) {
        std::size_t first = 0;
        while (first < pieces.size()) {
            const auto written = ::writev(output_, &pieces[first], static_cast<int>(pieces.size() - first));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0) {
                throw OutputClosed{};
            }
            auto remaining = static_cast<std::size_t>(written);
            while (first < pieces.size() && remaining >= pieces[first].iov_len) {
                remaining -= pieces[first].iov_len;
                ++first;
            }
            if (remaining > 0) {
                pieces[first].iov_base = static_cast<std::byte *>(pieces[first].iov_base) + remaining;
                pieces[first].iov_len -= remaining;
            }
        }
    }

    int output_;
    std::vector<std::byte> buffered_;
    std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();
};

bool wantsData(const Request &request, std::int64_t index) {
    switch (request.scope) {
    case DataScope::none:
    case DataScope::counted:
        return false;
    case DataScope::all:
        return true;
    case DataScope::selected:
        return std::ranges::binary_search(request.selected, index);
    }
    return false;
}

// Reads the current entry's data, handing each block to `handleBlock` and each hole to `handleHole`, and telling the
// engine how far a long entry has come. Returns the data's length, its holes included.
template <typename Decoder>
std::int64_t readReporting(Decoder &decoder, FrameWriter &frames,
                           const std::function<void(std::span<const std::byte>)> &handleBlock,
                           const std::function<void(std::int64_t)> &handleHole) {
    std::int64_t length = 0;
    std::int64_t reported = 0;
    const auto advance = [&](std::int64_t more) {
        length += more;
        if (length - reported >= EngineDefaults::readBlockSize) {
            frames.write(progressFrame(length, decoder.position()));
            reported = length;
        }
    };
    decoder.readData(
        [&](std::span<const std::byte> block) {
            handleBlock(block);
            advance(static_cast<std::int64_t>(block.size()));
        },
        [&](std::int64_t hole) {
            handleHole(hole);
            advance(hole);
        });
    return length;
}

// Folders, links and devices are checked by their headers: reading a folder's data is an error in some formats.
bool holdsData(const RawEntry &entry) {
    return entry.fileType == S_IFREG;
}

template <typename Decoder> void count(Decoder &decoder, const RawEntry &entry, FrameWriter &frames) {
    try {
        if (!holdsData(entry)) {
            decoder.skipData();
            frames.write(lengthFrame(FrameKind::counted, 0));
            return;
        }
        const auto length = readReporting(
            decoder, frames, [](std::span<const std::byte>) {}, [](std::int64_t) {});
        frames.write(lengthFrame(FrameKind::counted, length));
    } catch (const LibarchiveFailure &failure) {
        frames.write(failureFrame(failure));
    }
}

// The bytes of data that a placing worker may still write; the write that would pass them fails as a full disk would.
class WriteAllowance {
public:
    explicit WriteAllowance(std::int64_t limit) : left_(std::max<std::int64_t>(limit, 0)) {}

    void take(std::size_t bytes) {
        if (bytes > static_cast<std::uint64_t>(left_)) {
            throw std::system_error(ENOSPC, std::generic_category(), "write allowance");
        }
        left_ -= static_cast<std::int64_t>(bytes);
    }

private:
    std::int64_t left_;
};

// Writes a folder or regular file at its place below the staging folder; a file stays under its temporary name
// for the engine to rename, which sets its permissions and date. Its data comes from `decoder`; without one the entry
// holds none (a held entry, whose data was skipped when it was held).
template <typename Decoder>
void place(Decoder *decoder, const Placement &placement, std::optional<StagingTree> &staging, const RawEntry &entry,
           const StagingTree::Components &components, WriteAllowance &allowance, FrameWriter &frames) {
    try {
        if (!placement.temporaryPrefix.starts_with(StagingTree::temporaryNamePrefix)) {
            throw std::system_error(EINVAL, std::generic_category(), "temporary prefix");
        }
        if (!staging) {
            staging.emplace(placement.stagingRoot, placement.temporaryPrefix);
        }
        StagingTree &tree = *staging;
        if (entry.fileType == S_IFDIR) {
            tree.createFolder(components);
            if (decoder != nullptr) {
                decoder->skipData();
            }
            frames.write(placedFrame(0, {}));
            return;
        }
        auto file = tree.createFile(components, entry.mode);
        const auto length = decoder == nullptr ? 0
                                               : readReporting(
                                                     *decoder, frames,
                                                     [&](std::span<const std::byte> block) {
                                                         allowance.take(block.size());
                                                         file.write(block);
                                                     },
                                                     [&file](std::int64_t hole) { file.skipHole(hole); });
        file.keep();
        frames.write(placedFrame(length, file.temporaryName()));
    } catch (const std::system_error &error) {
        frames.write(writeFailureFrame(error.code().value()));
    } catch (const LibarchiveFailure &failure) {
        frames.write(failureFrame(failure));
    }
}

std::optional<StagingTree::Components> placeOf(const Request &request, const RawEntry &entry) {
    if (!request.placement || !isPlaceable(entry)) {
        return std::nullopt;
    }
    const Placement &placement = *request.placement;
    if (placement.byName) {
        const auto path = stagedplace::utf8Path(entry.rawPath);
        return path ? stagedplace::below(*path, std::nullopt, Url::fileUrl(placement.stagingRoot, true)) : std::nullopt;
    }
    const auto found = placement.places.find(entry.index);
    if (found == placement.places.end()) {
        return std::nullopt;
    }
    return found->second;
}

// A few thousand entries per frame, and a few MiB of names: few frames, none near the largest a frame may be even
// when every name is long.
constexpr std::size_t entriesPerDirectoryFrame = 4096;
constexpr std::size_t nameBytesPerDirectoryFrame = 4U * 1024 * 1024;
static_assert(nameBytesPerDirectoryFrame + entriesPerDirectoryFrame * 256 + 0xFFFF < largestFrame);

// A zip's directory when it is one the worker can use. One whose member names hold a NUL byte is answered with a
// `failure`, and the request then ends.
struct ZipDirectoryRead {
    std::optional<ZipDirectoryListing> listing;
    bool failed = false;
};

ZipDirectoryRead readZipDirectory(const Request &request, FrameWriter &frames) {
    try {
        // Reading the largest directory takes a while before anything of it is sent: the watchdog sees it go on,
        // each report at once rather than when the buffer next leaves.
        return {ZipDirectoryListing::read(request.paths.front(),
                                          [&frames] {
                                              frames.write(emptyFrame(FrameKind::progress));
                                              frames.flush();
                                          }),
                false};
    } catch (const LibarchiveFailure &failure) {
        frames.write(failureFrame(failure));
        return {std::nullopt, true};
    }
}

bool answeredFromZipDirectory(const Request &request, FrameWriter &frames) {
    if (!request.listsZipDirectory || request.paths.size() != 1) {
        return false;
    }
    auto read = readZipDirectory(request, frames);
    if (!read.listing) {
        return read.failed;
    }
    auto &listing = read.listing;
    frames.write(emptyFrame(FrameKind::opened));
    // Each batch is sent as soon as it is made, so the watchdog sees the worker write throughout.
    for (std::size_t first = 0; first < listing->size();) {
        const auto batch = listing->entries(first, entriesPerDirectoryFrame, nameBytesPerDirectoryFrame);
        frames.write(directoryFrame(batch, listing->formatName(), listing->size()));
        first += batch.size();
    }
    frames.write(emptyFrame(FrameKind::end));
    return true;
}

std::int64_t saturatingSum(std::int64_t total, std::int64_t more) {
    return more > std::numeric_limits<std::int64_t>::max() - total ? std::numeric_limits<std::int64_t>::max()
                                                                   : total + more;
}

// What telling a zip's directory came to: a failure sent in its place, or the totals sent, when it was usable.
struct ZipDirectorySent {
    bool failed = false;
    std::optional<ArchiveTotals> totals;
};

// Tells the totals of a zip's usable directory, then the directory itself.
ZipDirectorySent sendZipDirectory(const Request &request, FrameWriter &frames) {
    if (!request.sendsZipDirectory || request.paths.size() != 1) {
        return {};
    }
    auto read = readZipDirectory(request, frames);
    if (!read.listing) {
        return {read.failed, std::nullopt};
    }
    auto &listing = read.listing;
    ArchiveTotals totals{
        .entries = static_cast<std::int64_t>(listing->size()), .bytes = 0, .encryptedEntries = 0, .symbolicLinks = 0};
    for (std::size_t first = 0; first < listing->size();) {
        const auto batch = listing->entries(first, entriesPerDirectoryFrame, nameBytesPerDirectoryFrame);
        for (const auto &entry : batch) {
            totals.bytes = saturatingSum(totals.bytes, std::max<std::int64_t>(entry.size, 0));
            totals.encryptedEntries += entry.isDataEncrypted ? 1 : 0;
            totals.symbolicLinks += entry.fileType == S_IFLNK ? 1 : 0;
        }
        first += batch.size();
    }
    frames.write(totalsFrame(totals));
    for (std::size_t first = 0; first < listing->size();) {
        const auto batch = listing->entries(first, entriesPerDirectoryFrame, nameBytesPerDirectoryFrame);
        frames.write(directoryFrame(batch, listing->formatName(), listing->size()));
        first += batch.size();
    }
    return {false, totals};
}

// The headers and bytes of names read so far, against the limits the engine holds them to. The engine meets the
// limits itself as headers reach it; the worker meets them too, so that it places nothing it holds back (below).
class HeaderCount {
public:
    explicit HeaderCount(const Request &request)
        : maximumEntries_(request.maximumEntries), maximumNameBytes_(request.maximumNameBytes) {}

    // Counts the header; whether the headers now pass a limit.
    bool passesLimits(const RawEntry &entry) {
        ++entries_;
        nameBytes_ += static_cast<std::int64_t>(entry.rawPath.size());
        return entries_ > maximumEntries_ || nameBytes_ > maximumNameBytes_;
    }

private:
    std::int64_t maximumEntries_;
    std::int64_t maximumNameBytes_;
    std::int64_t entries_ = 0;
    std::int64_t nameBytes_ = 0;
};

// Folders and empty files that a placing worker meets wait, their frames kept, until an entry with data follows them
// or the archive ends. A compressed stream holds millions of them in a few bytes each: a run that passes the header
// limits is then refused before any of it is placed, and one that does not is placed as it would have been. What
// waits is bounded by the limits: a frame of each, about a hundred bytes and its name, in blocks that never move.
class HeldRun {
public:
    void hold(std::span<const std::byte> frame) {
        if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < frame.size()) {
            blocks_.emplace_back().reserve(std::max(blockSize, frame.size()));
        }
        blocks_.back().insert(blocks_.back().end(), frame.begin(), frame.end());
    }

    // Sends the held frames in their order, each header's entry placed after it; the run is then empty.
    void place(const Request &request, std::optional<StagingTree> &staging, WriteAllowance &allowance,
               FrameWriter &frames) {
        for (const auto &block : blocks_) {
            for (std::span<const std::byte> rest(block); !rest.empty();) {
                const auto frame = rest.first(frameHeaderSize + frameLength(rest));
                rest = rest.subspan(frame.size());
                frames.write(frame);
                if (static_cast<FrameKind>(frame[4]) != FrameKind::header) {
                    continue;
                }
                const RawEntry entry = decodeHeader(frame.subspan(frameHeaderSize)).entry;
                if (const auto components = placeOf(request, entry)) {
                    worker::place(static_cast<ArchiveDecoder *>(nullptr), *request.placement, staging, entry,
                                  *components, allowance, frames);
                }
            }
        }
        blocks_.clear();
    }

private:
    static constexpr std::size_t blockSize = 1024 * 1024;

    std::vector<std::vector<std::byte>> blocks_;
};

// Whether a placing worker holds the entry back: one it places that needs nothing written but its own folder or
// empty file.
bool isHeld(const Request &request, const RawEntry &entry) {
    return request.placement && isPlaceable(entry) &&
           (entry.fileType == S_IFDIR || (entry.sizeIsSet && entry.size == 0));
}

// The same request with nothing placed: every entry's data is sent, for the engine to write.
Request handedOver(Request request) {
    request.placement.reset();
    request.scope = DataScope::all;
    return request;
}

// A placing worker, when asked, hands the writing over at the first link, symbolic or hard: links are judged in archive
// order against the whole tree, which only the engine's pass holds. What it placed before stands; from that entry
// on it sends the data, as a request without a placement does. The engine hands over at the same header.
bool handsOverAt(const Request &request, const RawEntry &entry) {
    return request.placement && request.placement->handsOverAtLinks && isLink(entry);
}

// Every header of the archive, each entry's data read, placed, counted or skipped as the request asks. Folders and
// empty files held back are placed as `placing` asks, before the header that ends their run.
template <typename Decoder> void answerEntries(Decoder &decoder, const Request &placing, FrameWriter &frames) {
    const Request *current = &placing;
    std::optional<Request> afterLink;
    std::optional<StagingTree> staging;
    WriteAllowance allowance(placing.placement ? placing.placement->writeLimit : 0);
    HeaderCount headers(placing);
    HeldRun held;
    for (;;) {
        std::optional<RawEntry> entry;
        try {
            entry = decoder.nextEntry();
        } catch (const LibarchiveFailure &failure) {
            held.place(placing, staging, allowance, frames);
            frames.write(failureFrame(failure));
            return;
        }
        if (entry && handsOverAt(*current, *entry)) {
            current = &afterLink.emplace(handedOver(placing));
        }
        const Request &request = *current;
        std::vector<std::byte> damageFrame;
        if (const auto damage = decoder.takeDamagedHeader();
            damage && (!entry || request.scope != DataScope::counted || request.counted.contains(entry->index))) {
            damageFrame = failureFrame(*damage, FrameKind::damagedHeader);
        }
        // A count of some entries is over once past them.
        if (!entry || (request.scope == DataScope::counted && entry->index >= request.counted.end)) {
            held.place(placing, staging, allowance, frames);
            frames.write(damageFrame);
            frames.write(emptyFrame(FrameKind::end));
            return;
        }
        if (headers.passesLimits(*entry)) {
            frames.write(emptyFrame(FrameKind::limitsPassed));
            return;
        }
        const auto header = headerFrame(*entry, decoder.formatName(), decoder.position());
        if (isHeld(request, *entry) && placeOf(request, *entry)) {
            try {
                decoder.skipData();
                held.hold(damageFrame);
                held.hold(header);
            } catch (const LibarchiveFailure &failure) {
                held.place(placing, staging, allowance, frames);
                frames.write(damageFrame);
                frames.write(header);
                frames.write(failureFrame(failure));
            }
            continue;
        }
        held.place(placing, staging, allowance, frames);
        frames.write(damageFrame);
        frames.write(header);
        if (!entry->sizeIsSet || entry->size > EngineDefaults::readBlockSize) {
            // Reading or skipping a long entry takes a while: the engine learns which one it is first.
            frames.flush();
        }
        if (const auto components = placeOf(request, *entry)) {
            place(&decoder, *request.placement, staging, *entry, *components, allowance, frames);
            continue;
        }
        if (request.scope == DataScope::counted && request.counted.contains(entry->index) && !entry->damage) {
            count(decoder, *entry, frames);
            continue;
        }
        try {
            // A damaged entry's data is never used.
            if (wantsData(request, entry->index) && !entry->damage) {
                decoder.readData([&frames](std::span<const std::byte> block) { frames.data(block); },
                                 [&frames](std::int64_t hole) { frames.write(lengthFrame(FrameKind::hole, hole)); });
                frames.write(emptyFrame(FrameKind::dataEnd));
            } else {
                decoder.skipData();
                frames.write(emptyFrame(FrameKind::skipped));
            }
        } catch (const LibarchiveFailure &failure) {
            frames.write(failureFrame(failure));
        }
    }
}

void answer(Request request, FrameWriter &frames) {
    if (answeredFromZipDirectory(request, frames)) {
        return;
    }
    const auto directory = sendZipDirectory(request, frames);
    if (directory.failed) {
        return;
    }
    // A placing worker hands the data of a zip whose directory shows a link to the engine from the first entry on.
    // The engine, told the same totals, reads the data rather than awaiting placed items.
    if (request.placement && directory.totals && directory.totals->symbolicLinks > 0) {
        request = handedOver(std::move(request));
    }
    std::optional<ArchiveDecoder> decoder;
    try {
        decoder.emplace(request.paths, request.password, request.allowRaw);
    } catch (const LibarchiveFailure &failure) {
        frames.write(failureFrame(failure));
        return;
    }
    frames.write(emptyFrame(FrameKind::opened));
    frames.flush();
    if (request.placement) {
        // Decoding the next entries while the last are written overlaps the two, as a decompressor piped into an
        // extracting tool does.
        DecodeAhead ahead(*decoder, [&request, afterLink = false](const RawEntry &entry) mutable {
            afterLink = afterLink || handsOverAt(request, entry);
            if (afterLink) {
                return !entry.damage;
            }
            return entry.fileType != S_IFDIR && placeOf(request, entry).has_value();
        });
        answerEntries(ahead, request, frames);
        return;
    }
    answerEntries(*decoder, request, frames);
}

// libarchive turns zip dates into times with the local time zone. Without TZ, glibc looks for the zone's file at
// every conversion, which the confinement refuses (and then counts in UTC); naming the file and loading it before
// the confinement reads it once, as the engine itself would.
void loadTimeZone() {
    if (std::getenv("TZ") == nullptr) {
        ::setenv("TZ", ":/etc/localtime", 1);
    }
    ::tzset();
}

} // namespace

int serve(int input, int output) {
    Request request;
    try {
        request = decodeRequest(readAll(input));
    } catch (const std::exception &error) {
        Log::engine().error(std::string("Archive worker request unusable: ") + error.what());
        return unusableRequest;
    }
    LibarchiveRuntime::bootstrap();
    loadTimeZone();
    try {
        Confinement::disableCoreDumps(false);
        Confinement::limitAddressSpace(request.memoryBudget);
        Confinement::Files files{.helper = "the archive worker",
                                 .readable = {request.paths.begin(), request.paths.end()},
                                 .stagingFolder = std::nullopt};
        if (request.placement) {
            files.stagingFolder = request.placement->stagingRoot;
        }
        Confinement::restrictFiles(files);
        Confinement::filterSystemCalls(files.stagingFolder ? SystemCallFilter::Writes::stagingFiles
                                                           : SystemCallFilter::Writes::nothing);
    } catch (const std::system_error &error) {
        Log::engine().error(std::string("Archive worker confinement refused: ") + error.what());
        // The engine tells the user why from the last line of the worker's standard error.
        std::fprintf(stderr, "%s\n", error.what());
        return confinementRefusedStatus;
    }
    FrameWriter frames(output);
    try {
        answer(std::move(request), frames);
        frames.flush();
    } catch (const OutputClosed &) {
        return outputLost;
    }
    return 0;
}

} // namespace kestro::worker
