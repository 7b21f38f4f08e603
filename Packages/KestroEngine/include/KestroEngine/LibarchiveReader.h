#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "KestroEngine/ArchiveTotals.h"
#include "KestroEngine/IndexRange.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/RawEntry.h"
#include "KestroSupport/Url.h"

namespace kestro {

namespace worker {
class WorkerSession;
struct Request;
struct DecodedProgress;
} // namespace worker

// An archive read through libarchive as one continuous stream: headers one by one, then each entry's data streamed
// or skipped. libarchive itself runs in a confined worker process (see `ArchiveWorkerSettings`), which this reader
// starts and ends; the job's pause stops the worker, the job's cancel ends it at once. Every libarchive failure is
// thrown as a `LibarchiveFailure`; a cancelled job throws `ArchiveError::cancelled()`, and a worker that crashes,
// runs out of memory or stops making progress throws `ArchiveError::damaged`. mtree is never read, since it reads
// local files that the "archive" names. Used by one thread at a time.
class LibarchiveReader {
public:
    // Receives each block of an entry's data before the next one is read; may throw to stop.
    using BlockHandler = std::function<void(std::span<const std::byte> block)>;
    // Receives each hole of a sparse entry's data, in its place among the blocks: that many zero bytes, which the
    // worker never produces; may throw to stop.
    using HoleHandler = std::function<void(std::int64_t length)>;
    // Receives the bytes of a long entry's data read so far while the worker keeps the data; may throw to stop.
    using ProgressHandler = std::function<void(std::int64_t bytesRead)>;

    // Entries that the worker writes itself below a staging folder, by index: each at its place's name components;
    // or, `byName`, every entry whose name is UTF-8 at the place its own path gives it, nothing flattened.
    struct Placement {
        std::filesystem::path stagingRoot;
        std::string temporaryPrefix; // how the names of the worker's unfinished files begin
        std::map<std::int64_t, std::vector<std::string>> places;
        bool byName = false;
        // Whether the worker places only until the first link (`endsPlacing`): from that entry on, it sends every
        // entry's data (`readData`), for one pass to write the rest. A share's worker places to the end.
        bool handsOverAtLinks = false;
        // Whether the worker first tells what a zip's directory holds (`zipTotals`, `zipDirectory`). When it shows
        // a symbolic link, the worker places nothing and sends every entry's data (`readData`).
        bool sendsZipDirectory = false;
        // The most bytes of data the worker writes in all, holes not counted: past it, a write fails with ENOSPC.
        std::int64_t writeLimit = std::numeric_limits<std::int64_t>::max();
    };
    // A placed entry as the worker left it: a folder made, or a file written under `temporaryName` beside its
    // place, for the engine to give it its name.
    struct Placed {
        std::int64_t length = 0;
        std::string temporaryName; // empty for a folder
    };

    // `urls` must not be empty. An empty password registers none. `allowRaw` admits a single compressed stream
    // that holds no archive. `dataIndexes` names the entries whose data will be read, or every entry when absent:
    // the data of the others is skipped inside the worker, unsent, and `readData` refuses them. `listsZipDirectory`
    // lets the worker list a zip from its central directory, when it has a usable one: the headers then carry
    // packed sizes and CRC-32s but no link targets, and no entry has data.
    LibarchiveReader(const std::vector<Url> &urls, const std::optional<std::string> &password, bool allowRaw,
                     std::optional<std::vector<std::int64_t>> dataIndexes = std::nullopt,
                     bool listsZipDirectory = false);
    // A reader whose worker reads the data of the entries in `range` and keeps it: only its length crosses
    // (`countData`). The data of the entries before the range stays unread (`skipData`), and the archive ends, for
    // this reader, before the first entry after it.
    static LibarchiveReader counting(const std::vector<Url> &urls, const std::optional<std::string> &password,
                                     bool allowRaw, IndexRange range = {});
    // A reader whose worker writes the placed entries that `placesItself` admits into the staging folder, with the
    // engine's link-refusing writer and write access to nothing else (`awaitPlaced`). The data of every other entry
    // stays unread.
    static LibarchiveReader placing(const std::vector<Url> &urls, const std::optional<std::string> &password,
                                    bool allowRaw, Placement placement);
    // A reader of every entry's data that is first told what a zip's directory holds (`zipTotals`, `zipDirectory`),
    // when the archive is a zip whose directory the worker can use.
    static LibarchiveReader withZipDirectory(const std::vector<Url> &urls, const std::optional<std::string> &password,
                                             bool allowRaw);
    ~LibarchiveReader();
    LibarchiveReader(LibarchiveReader &&) noexcept;
    LibarchiveReader(const LibarchiveReader &) = delete;
    LibarchiveReader &operator=(const LibarchiveReader &) = delete;

    // The next header, or nothing at the end of the archive.
    std::optional<RawEntry> nextEntry();
    // The headers that come next, or none at the end of the archive: the rest of a batch from a zip's directory,
    // else the one next header. They stay valid until the next call of this or of `nextEntry`.
    std::span<const RawEntry> nextHeaders();
    // The failures of the damaged headers that the reading stepped over so far, each told once: the entries
    // around them are read on.
    std::vector<LibarchiveFailure> takeDamagedHeaders();
    void readData(const BlockHandler &handleBlock, const HoleHandler &handleHole);
    void skipData();
    // A counting reader's current entry: its data's length. A failure of the data is thrown.
    std::int64_t countData(const ProgressHandler &progress);
    // A placing reader's current entry, when it has a place and `placesItself`: what the worker made of it. A
    // failure of the data is thrown as `LibarchiveFailure`, a failure to write it as `std::system_error` with the
    // worker's errno.
    Placed awaitPlaced(const ProgressHandler &progress);
    // Ends the worker at once; nothing more is read.
    void close();
    // Whether a placing worker writes this entry itself when it has a place: folders, and regular files that are
    // no hard link, unless damaged.
    static bool placesItself(const RawEntry &entry);
    // Whether a placing worker places nothing more from this entry on: a symbolic or hard link.
    static bool endsPlacing(const RawEntry &entry);

    // libarchive's name for the format as reported with the first header; "" until then.
    const std::string &formatName() const { return formatName_; }
    // Whether the worker answered from a zip's central directory instead of streaming the archive through
    // libarchive; known once the first header is read.
    bool listsFromZipDirectory() const { return listsFromZipDirectory_; }
    // How many bytes of the archive's files the worker had read by the last header or data it told of: how far a
    // stream of unknown unpacked size has come. Untrusted; never goes back.
    std::int64_t archivePosition() const { return archivePosition_; }
    // How many entries a zip's directory holds, as the worker says once the first header is read; 0 for an archive
    // streamed through libarchive. Untrusted.
    std::uint64_t announcedEntryCount() const { return announcedEntryCount_; }
    // What a zip's directory says of all its entries, when the reader asked for it and the archive is a zip whose
    // directory can be used; known once the reader is made. Untrusted.
    const std::optional<ArchiveTotals> &zipTotals() const { return zipTotals_; }
    // The entries of that directory, as the worker read them, in their order; called once, before the first header,
    // and only when there are `zipTotals`. A failure to open the archive after it is thrown. Untrusted.
    std::vector<RawEntry> zipDirectory();

private:
    explicit LibarchiveReader(worker::Request request);

    // Whether the current entry's data is still in the stream.
    enum class DataState { none, pending, done };

    // Consumes the current entry's data, handing each block to `handleBlock` and each hole to `handleHole` when
    // there are; a failure of the data is thrown when `throwFailure`.
    void consumeData(const BlockHandler *handleBlock, const HoleHandler *handleHole, bool throwFailure);
    // Reads the next frame of headers when every header read so far has been handed out; false at the end.
    bool haveHeaders();
    // A length of the current entry's data that the worker tells, checked: never negative, never less than it told
    // before for the entry, never past the size its header states, and never so large that the lengths of the
    // archive's entries overflow when added up. A sparse entry's holes count, so a length may be far more than the
    // archive's bytes. `finished` ends the entry's data with it.
    std::int64_t checkedLength(std::int64_t length, bool finished);
    // The current entry's data grown by a block or hole that the worker sends, checked as `checkedLength` checks.
    void grow(std::int64_t more);
    // Ends the reading of an archive whose headers pass the limits, with their error.
    [[noreturn]] void refuseForLimits();
    void advancePosition(std::int64_t position);
    // Every header taken from the worker counts against the settings' bounds on entries and bytes of names.
    void countHeaders(std::span<const RawEntry> headers);
    // A `progress` frame of the current entry's data, checked and passed on.
    void tellProgress(const worker::DecodedProgress &told, const ProgressHandler &progress);

    std::unique_ptr<worker::WorkerSession> session_;
    // The headers of the last `directory` or `header` frame; those from `nextHeader_` on are not yet handed out.
    std::vector<RawEntry> headers_;
    std::size_t nextHeader_ = 0;
    std::uint64_t announcedEntryCount_ = 0;
    std::string formatName_;
    DataState data_ = DataState::none;
    bool ended_ = false;
    // Whether `directory` frames may come: asked for, and no `header` frame came first.
    bool acceptsDirectory_ = false;
    bool listsFromZipDirectory_ = false;
    std::optional<ArchiveTotals> zipTotals_;
    std::vector<LibarchiveFailure> damagedHeaders_;
    // Whether the directory's frames, and `opened` after them, are still to be read.
    bool directoryPending_ = false;
    std::int64_t maximumEntries_ = 0;
    std::int64_t maximumNameBytes_ = 0;
    std::int64_t entriesTaken_ = 0;
    std::int64_t nameBytesTaken_ = 0;
    std::int64_t archivePosition_ = 0;
    std::int64_t entryLength_ = 0;           // told or sent so far for the current entry's data
    std::optional<std::int64_t> statedSize_; // the current entry's size, as its header states it
    std::int64_t dataLength_ = 0;  // of every entry finished so far
};

} // namespace kestro
