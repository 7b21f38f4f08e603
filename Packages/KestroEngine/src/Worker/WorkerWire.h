#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "KestroEngine/ArchiveTotals.h"
#include "KestroEngine/IndexRange.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/RawEntry.h"

namespace kestro::worker {

// The archive worker's protocol. The parent writes one `Request` to the worker's standard input; the worker
// answers on its standard output with frames: a 4-byte little-endian payload length, one kind byte, the payload.
//
// Once the archive is open the worker sends `opened`. For every header it then sends `header`, followed by the
// entry's data as `data` frames (and a `hole` frame with the length of each hole of a sparse entry, in its place)
// closed by `dataEnd`, or by `skipped` when it skipped the data unread, or by `failure` when reading or skipping
// failed; after a failure of the data it goes on with the next header. The
// archive ends with `end`, or with a `failure` of the open or of a header, after which the worker exits. Before a
// `header` or the `end` may come one `damagedHeader`, the failure of damaged headers that the worker stepped over to
// reach it; a counting worker tells only those within its range.
//
// Two kinds of request keep entry data inside the worker. Under `DataScope::counted` the worker reads the data of
// every entry in the request's `counted` range and sends `counted` with its length in place of `data` frames and
// `dataEnd`; it skips the data of the entries before the range, and answers `end` at the first header after it.
// With a `placement`, the worker writes each placed folder and plain file itself below the staging root and answers
// `placed` (a file's length and the hidden temporary name it was written under, which the engine renames),
// `writeFailure` (the errno of the step that failed) or `failure`. While a long entry's data is read, both send
// `progress` with the bytes read so far. Every `header` and data `progress` frame also tells how many bytes of the
// archive's files libarchive had read by then, which is how far a stream of unknown unpacked size has come.
//
// A request that `listsZipDirectory` is answered, when the archive is a zip whose central directory can be used,
// with `opened`, then the whole listing as `directory` frames of at least one entry each (no data follows them),
// then `end`; otherwise it is answered as above. Each `directory` frame also tells how many entries the whole
// listing has. While the worker reads a large directory, before `opened`, it sends empty `progress` frames; a
// directory whose member names hold a NUL byte is answered with a `failure` instead.
//
// A request that `sendsZipDirectory` is first told, when the archive is a zip whose central directory can be used,
// what that directory says of all its entries: `totals`, then its entries as `directory` frames, before `opened`,
// with empty `progress` frames while a large directory is read. It is then answered as above, so that the engine
// holds each header that libarchive reads to the directory's entry.
//
// A worker whose headers pass the request's `maximumEntries` or `maximumNameBytes` answers `limitsPassed` in place
// of the header that passed them, and ends. A placing worker holds back the frames of folders and empty files until
// an entry with data or the end follows them, so that a run of them that passes the limits is never placed.
//
// A worker that cannot be confined answers nothing: it ends with `confinementRefusedStatus`, the reason as the last
// line of its standard error.
enum class FrameKind : std::uint8_t {
    opened = 1,
    header = 2,
    data = 3,
    dataEnd = 4,
    skipped = 5,
    failure = 6,
    end = 7,
    counted = 8,
    progress = 9,
    placed = 10,
    writeFailure = 11,
    directory = 12,
    totals = 13,
    damagedHeader = 14,
    hole = 15,
    limitsPassed = 16,
};

inline constexpr int confinementRefusedStatus = 3;

// Which entries' data the worker reads and sends; the data of the others is skipped inside the worker. `counted`
// reads the data of the entries in the request's `counted` range and sends only its length.
enum class DataScope : std::uint8_t { none = 0, all = 1, selected = 2, counted = 3 };

// The entries a worker writes itself, each at its place below the staging root: plain name components, refused by
// the writer when they are anything else. `byName` places every entry whose name is UTF-8 where its own path says,
// as the engine places it without a listing.
struct Placement {
    std::string stagingRoot;
    std::string temporaryPrefix; // how the names of the worker's unfinished files begin
    std::map<std::int64_t, std::vector<std::string>> places;
    bool byName = false;
    // Whether the worker stops placing at the first link and sends the data of that entry and of every one after it.
    bool handsOverAtLinks = false;
    // The most bytes of data the worker writes in all, holes not counted: the write that would pass it fails with
    // ENOSPC, so that the room kept free at the destination is never eaten into.
    std::int64_t writeLimit = std::numeric_limits<std::int64_t>::max();

    bool operator==(const Placement &) const = default;
};

// Whether a worker with a placement writes this entry itself, when it has a place: folders and regular files that
// are no hard link and not damaged. Links and anything else stay with the engine.
bool isPlaceable(const RawEntry &entry);

// Whether the entry is a symbolic or a hard link, which only the engine makes.
bool isLink(const RawEntry &entry);

struct Request {
    std::vector<std::string> paths;
    std::optional<std::string> password;
    bool allowRaw = false;
    DataScope scope = DataScope::all;
    std::vector<std::int64_t> selected; // sorted; used with `DataScope::selected`
    IndexRange counted;                 // used with `DataScope::counted`
    std::int64_t memoryBudget = 0;      // bytes of address space above the worker's start; 0 for no limit
    std::optional<Placement> placement;
    bool listsZipDirectory = false;
    bool sendsZipDirectory = false;
    // The most headers, and bytes of their names, of one reading (`ArchiveWorkerSettings`).
    std::int64_t maximumEntries = std::numeric_limits<std::int64_t>::max();
    std::int64_t maximumNameBytes = std::numeric_limits<std::int64_t>::max();
};

constexpr std::size_t frameHeaderSize = 5;
// No frame legitimately comes near this: data frames hold one read block, headers one name and two link targets.
constexpr std::uint32_t largestFrame = 64U * 1024 * 1024;

// Appends values in the protocol's encoding.
class Encoder {
public:
    void u8(std::uint8_t value) { bytes_.push_back(static_cast<std::byte>(value)); }
    void u32(std::uint32_t value);
    void i64(std::int64_t value);
    void text(std::string_view value);
    void optionalText(const std::optional<std::string> &value);
    std::vector<std::byte> &bytes() { return bytes_; }

private:
    std::vector<std::byte> bytes_;
};

// Reads values in the protocol's encoding; every read past the end throws `std::runtime_error`.
class Decoder {
public:
    explicit Decoder(std::span<const std::byte> bytes) : bytes_(bytes) {}
    std::uint8_t u8();
    std::uint32_t u32();
    std::int64_t i64();
    std::string text();
    // A text's bytes as they lie in the message, copied only by whoever keeps them.
    std::span<const std::uint8_t> textBytes();
    std::optional<std::string> optionalText();
    bool atEnd() const { return bytes_.empty(); }
    std::size_t remaining() const { return bytes_.size(); }

private:
    std::span<const std::byte> take(std::size_t count);
    std::span<const std::byte> bytes_;
};

std::vector<std::byte> encode(const Request &request);
Request decodeRequest(std::span<const std::byte> bytes);

// A whole frame, its header included, ready to write.
std::vector<std::byte> headerFrame(const RawEntry &entry, std::string_view formatName, std::int64_t position);
// `failure` and `damagedHeader` frames.
std::vector<std::byte> failureFrame(const LibarchiveFailure &failure, FrameKind kind = FrameKind::failure);
std::vector<std::byte> emptyFrame(FrameKind kind);
// `counted` frames.
std::vector<std::byte> lengthFrame(FrameKind kind, std::int64_t length);
// A `progress` frame of an entry's data.
std::vector<std::byte> progressFrame(std::int64_t length, std::int64_t position);
std::vector<std::byte> placedFrame(std::int64_t length, std::string_view temporaryName);
std::vector<std::byte> writeFailureFrame(int errnoCode);
std::vector<std::byte> totalsFrame(const ArchiveTotals &totals);
// The five bytes that precede `length` bytes of payload.
std::array<std::byte, frameHeaderSize> frameHeader(FrameKind kind, std::size_t length);
// The payload length that a frame's header (its first `frameHeaderSize` bytes) announces.
std::uint32_t frameLength(std::span<const std::byte> header);

// Entries of one `directory` frame of a listing of `listingSize` entries; a listing takes as many frames as it needs.
std::vector<std::byte> directoryFrame(std::span<const RawEntry> entries, std::string_view formatName,
                                      std::size_t listingSize);

struct DecodedDirectory {
    std::string formatName;
    std::uint64_t listingSize = 0; // untrusted
};
// Decodes the frame's entries into `entries`, replacing what it held; its elements and their names' storage are
// reused, so that a listing of many frames allocates little per entry. A count that the frame cannot hold throws
// before any entry is made.
DecodedDirectory decodeDirectory(std::span<const std::byte> payload, std::vector<RawEntry> &entries);

struct DecodedHeader {
    RawEntry entry;
    std::string formatName;
    std::int64_t position = 0; // untrusted
};
DecodedHeader decodeHeader(std::span<const std::byte> payload);
LibarchiveFailure decodeFailure(std::span<const std::byte> payload);
std::int64_t decodeLength(std::span<const std::byte> payload);
struct DecodedProgress {
    std::int64_t length = 0;   // untrusted
    std::int64_t position = 0; // untrusted
};
DecodedProgress decodeProgress(std::span<const std::byte> payload);

struct DecodedPlaced {
    std::int64_t length = 0;
    std::string temporaryName; // empty for a folder
};
DecodedPlaced decodePlaced(std::span<const std::byte> payload);
int decodeWriteFailure(std::span<const std::byte> payload);
ArchiveTotals decodeTotals(std::span<const std::byte> payload);

} // namespace kestro::worker
