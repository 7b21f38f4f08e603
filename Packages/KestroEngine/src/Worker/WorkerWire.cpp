/*
 * Turns the requests, archive entries, failures and counters exchanged with the archive worker
 * into bytes and back. A message is a bare sequence of little-endian numbers and length-prefixed
 * texts without field names, so each encoder and its decoder must handle the same fields in the
 * same order and widths. Replies are built in an `Encoder` and then wrapped by `framed`, which
 * puts the length and kind in front; the request has no frame and starts with a version byte
 * instead. Decoding consumes a `Decoder` from front to back, and running out of bytes throws.
 */
#include "WorkerWire.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace kestro::worker {

namespace {

// The first byte of a request. As the fields carry no names, a changed layout needs a new number
// here, or the other side would read the wrong fields without noticing.
constexpr std::uint8_t requestVersion = 5;

// Writes the lowest byte first whatever the machine's own order: the 32-bit value 0x01020304
// becomes 04 03 02 01.
template <typename Unsigned> void appendLittleEndian(std::vector<std::byte> &bytes, Unsigned value) {
    for (std::size_t shift = 0; shift < sizeof(Unsigned) * 8; shift += 8) {
        bytes.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
    }
}

// The span must hold at least `sizeof(Unsigned)` bytes, which is not checked here. Each byte is
// widened before the shift, since a 64-bit value shifts by up to 56 bits, more than an int can
// take.
template <typename Unsigned> Unsigned readLittleEndian(std::span<const std::byte> bytes) {
    Unsigned value = 0;
    for (std::size_t index = 0; index < sizeof(Unsigned); ++index) {
        value |= static_cast<Unsigned>(std::to_integer<std::uint8_t>(bytes[index])) << (index * 8);
    }
    return value;
}

// The payload must be complete by now, because its length is written ahead of it.
std::vector<std::byte> framed(FrameKind kind, Encoder &payload) {
    const auto header = frameHeader(kind, payload.bytes().size());
    std::vector<std::byte> frame(header.begin(), header.end());
    frame.insert(frame.end(), payload.bytes().begin(), payload.bytes().end());
    return frame;
}

// The bytes of a directory entry whose name is empty: index, name length, type, size, flags, time, mode, packed size
// and CRC-32.
constexpr std::size_t smallestDirectoryEntry = 8 + 4 + 4 + 8 + 1 + 8 + 4 + 8 + 4;

// Bit flags of a header's optional and boolean fields.
enum HeaderFlag : std::uint8_t {
    // Each value is a bit of its own, so a set size and a known date together give 3. Header and
    // directory frames share the numbering, but the compressed size and CRC-32 bits are set only
    // in directory frames, and the metadata and data size bits only in header frames.
    sizeIsSet = 1,
    hasModifiedAt = 2,
    dataEncrypted = 4,
    metadataEncrypted = 8,
    hasCompressedSize = 16,
    hasCRC32 = 32,
    hasDataSize = 64,
};

// Two nested counts describe the places: the number of entries, then for each one its index, its
// number of path components and the components themselves. `decodePlacement` walks the same
// nesting.
void encodePlacement(Encoder &encoder, const Placement &placement) {
    encoder.text(placement.stagingRoot);
    encoder.text(placement.temporaryPrefix);
    encoder.u32(static_cast<std::uint32_t>(placement.places.size()));
    for (const auto &[index, components] : placement.places) {
        encoder.i64(index);
        encoder.u32(static_cast<std::uint32_t>(components.size()));
        for (const auto &component : components) {
            encoder.text(component);
        }
    }
    encoder.u8(placement.byName ? 1 : 0);
    encoder.u8(placement.handsOverAtLinks ? 1 : 0);
    encoder.i64(placement.writeLimit);
}

Placement decodePlacement(Decoder &decoder) {
    Placement placement;
    placement.stagingRoot = decoder.text();
    placement.temporaryPrefix = decoder.text();
    // Nothing is reserved from the counts. One that promises more than the message holds runs into
    // the exception of `take`.
    for (auto count = decoder.u32(); count > 0; --count) {
        const auto index = decoder.i64();
        std::vector<std::string> components;
        for (auto depth = decoder.u32(); depth > 0; --depth) {
            components.push_back(decoder.text());
        }
        // If an index occurs twice, the later place replaces the earlier.
        placement.places.insert_or_assign(index, std::move(components));
    }
    placement.byName = decoder.u8() != 0;
    placement.handsOverAtLinks = decoder.u8() != 0;
    placement.writeLimit = decoder.i64();
    return placement;
}

} // namespace

// A regular file with a hard link target is excluded because it names another entry instead of
// standing for itself; for a directory the target is not looked at.
bool isPlaceable(const RawEntry &entry) {
    return !entry.damage && (entry.fileType == S_IFDIR || (entry.fileType == S_IFREG && !entry.hardlinkTarget));
}

// A hard link is recognized by its target, not its type, since it can carry the type of a regular
// file.
bool isLink(const RawEntry &entry) {
    return entry.fileType == S_IFLNK || entry.hardlinkTarget.has_value();
}

void Encoder::u32(std::uint32_t value) {
    appendLittleEndian(bytes_, value);
}

// The conversion to unsigned keeps the bit pattern, so negative numbers survive the trip: -1 is
// sent as eight 0xFF bytes and read back as -1.
void Encoder::i64(std::int64_t value) {
    appendLittleEndian(bytes_, static_cast<std::uint64_t>(value));
}

// The length counts bytes and no terminator is written, so zero bytes and any encoding pass
// unchanged. "abc" takes 7 bytes: four for the length and three for the text.
void Encoder::text(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    const auto *data = reinterpret_cast<const std::byte *>(value.data());
    bytes_.insert(bytes_.end(), data, data + value.size());
}

// The leading byte tells an absent text from an empty one: the first takes one byte, the second
// five.
void Encoder::optionalText(const std::optional<std::string> &value) {
    u8(value ? 1 : 0);
    if (value) {
        text(*value);
    }
}

// The other reads shown here go through this check, so none passes the end of the message. The
// count is compared before anything moves, and the result is a view into the message, not a copy.
std::span<const std::byte> Decoder::take(std::size_t count) {
    if (count > bytes_.size()) {
        throw std::runtime_error("truncated worker message");
    }
    const auto taken = bytes_.first(count);
    bytes_ = bytes_.subspan(count);
    return taken;
}

std::uint8_t Decoder::u8() {
    return std::to_integer<std::uint8_t>(take(1)[0]);
}

std::uint32_t Decoder::u32() {
    return readLittleEndian<std::uint32_t>(take(4));
}

std::int64_t Decoder::i64() {
    return static_cast<std::int64_t>(readLittleEndian<std::uint64_t>(take(8)));
}

std::string Decoder::text() {
    const auto bytes = take(u32());
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// Unlike `text`, this returns a view, valid only as long as the message's buffer; the callers here
// copy it into the entry at once.
std::span<const std::uint8_t> Decoder::textBytes() {
    const auto bytes = take(u32());
    return {reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()};
}

std::optional<std::string> Decoder::optionalText() {
    if (u8() == 0) {
        return std::nullopt;
    }
    return text();
}

// The field order is the format. A field added here must be added at the same position in
// `decodeRequest`, together with a new `requestVersion`.
std::vector<std::byte> encode(const Request &request) {
    Encoder encoder;
    encoder.u8(requestVersion);
    encoder.u32(static_cast<std::uint32_t>(request.paths.size()));
    for (const auto &path : request.paths) {
        encoder.text(path);
    }
    encoder.optionalText(request.password);
    encoder.u8(request.allowRaw ? 1 : 0);
    encoder.u8(static_cast<std::uint8_t>(request.scope));
    encoder.u32(static_cast<std::uint32_t>(request.selected.size()));
    for (const auto index : request.selected) {
        encoder.i64(index);
    }
    encoder.i64(request.counted.first);
    encoder.i64(request.counted.end);
    encoder.i64(request.memoryBudget);
    encoder.u8(request.placement ? 1 : 0);
    if (request.placement) {
        encodePlacement(encoder, *request.placement);
    }
    encoder.u8(request.listsZipDirectory ? 1 : 0);
    encoder.u8(request.sendsZipDirectory ? 1 : 0);
    encoder.i64(request.maximumEntries);
    encoder.i64(request.maximumNameBytes);
    return std::move(encoder.bytes());
}

Request decodeRequest(std::span<const std::byte> bytes) {
    Decoder decoder(bytes);
    // Checked before any other field, because the meaning of the remaining bytes depends on it.
    if (decoder.u8() != requestVersion) {
        throw std::runtime_error("unknown worker request version");
    }
    Request request;
    for (auto count = decoder.u32(); count > 0; --count) {
        request.paths.push_back(decoder.text());
    }
    request.password = decoder.optionalText();
    request.allowRaw = decoder.u8() != 0;
    const auto scope = decoder.u8();
    // Relies on `counted` having the highest value of the enumeration; a scope added above it
    // would be refused until this bound moves with it. The check precedes the cast, so no unknown
    // value gets into the request.
    if (scope > static_cast<std::uint8_t>(DataScope::counted)) {
        throw std::runtime_error("unknown data scope");
    }
    request.scope = static_cast<DataScope>(scope);
    for (auto count = decoder.u32(); count > 0; --count) {
        request.selected.push_back(decoder.i64());
    }
    request.counted.first = decoder.i64();
    request.counted.end = decoder.i64();
    request.memoryBudget = decoder.i64();
    // The placement's bytes follow only when this flag is set, so the fields after it start at a
    // varying position.
    if (decoder.u8() != 0) {
        request.placement = decodePlacement(decoder);
    }
    request.listsZipDirectory = decoder.u8() != 0;
    request.sendsZipDirectory = decoder.u8() != 0;
    request.maximumEntries = decoder.i64();
    request.maximumNameBytes = decoder.i64();
    return request;
}

// Four length bytes come first, then the kind: a payload of 300 bytes gives 2C 01 00 00 and the
// kind byte. The length covers the payload alone, not the header.
std::array<std::byte, frameHeaderSize> frameHeader(FrameKind kind, std::size_t length) {
    std::vector<std::byte> bytes;
    appendLittleEndian(bytes, static_cast<std::uint32_t>(length));
    return {bytes[0], bytes[1], bytes[2], bytes[3], static_cast<std::byte>(kind)};
}

// Reads only the first four bytes, so the span may run on into the payload, as it does in
// `WorkerSession::receive`. It must not be shorter than that.
std::uint32_t frameLength(std::span<const std::byte> header) {
    return readLittleEndian<std::uint32_t>(header);
}

// An absent date or data size is still written, as 0 with its flag clear, so these numbers keep
// fixed places. The flag is what separates a real 0 from a missing value.
std::vector<std::byte> headerFrame(const RawEntry &entry, std::string_view formatName, std::int64_t position) {
    Encoder payload;
    payload.i64(entry.index);
    payload.text(std::string_view(reinterpret_cast<const char *>(entry.rawPath.data()), entry.rawPath.size()));
    payload.u32(entry.fileType);
    payload.i64(entry.size);
    std::uint8_t flags = 0;
    flags |= entry.sizeIsSet ? sizeIsSet : 0;
    flags |= entry.modifiedAt ? hasModifiedAt : 0;
    flags |= entry.isDataEncrypted ? dataEncrypted : 0;
    flags |= entry.isMetadataEncrypted ? metadataEncrypted : 0;
    flags |= entry.dataSize ? hasDataSize : 0;
    payload.u8(flags);
    // The bare tick count is sent, and `decodeHeader` reads it as microseconds, so the resolution
    // of the date type is part of the format.
    payload.i64(entry.modifiedAt ? entry.modifiedAt->time_since_epoch().count() : 0);
    payload.i64(entry.dataSize.value_or(0));
    payload.u32(entry.mode);
    payload.optionalText(entry.symlinkTarget);
    payload.optionalText(entry.hardlinkTarget);
    payload.optionalText(entry.damage);
    payload.text(formatName);
    payload.i64(position);
    return framed(FrameKind::header, payload);
}

DecodedHeader decodeHeader(std::span<const std::byte> payload) {
    Decoder decoder(payload);
    DecodedHeader decoded;
    RawEntry &entry = decoded.entry;
    entry.index = decoder.i64();
    const auto path = decoder.textBytes();
    entry.rawPath.assign(path.begin(), path.end());
    entry.fileType = decoder.u32();
    entry.size = decoder.i64();
    const auto flags = decoder.u8();
    // Both numbers are read whether or not their flags are set, because they are always present
    // and the fields behind them would shift otherwise.
    const auto microseconds = decoder.i64();
    const auto dataSize = decoder.i64();
    entry.sizeIsSet = (flags & sizeIsSet) != 0;
    if ((flags & hasModifiedAt) != 0) {
        entry.modifiedAt = Date(std::chrono::microseconds(microseconds));
    }
    // With a size of 100, a data size from 0 to 100 is accepted, while 101 or -1 rejects the whole
    // header.
    if ((flags & hasDataSize) != 0) {
        // Holes the size does not hold would let an entry's data pass the room check unseen.
        if (dataSize < 0 || dataSize > entry.size) {
            throw std::runtime_error("sparse data outside its entry's size");
        }
        entry.dataSize = dataSize;
    }
    entry.isDataEncrypted = (flags & dataEncrypted) != 0;
    entry.isMetadataEncrypted = (flags & metadataEncrypted) != 0;
    // The wire carries 32 bits, of which only the low 16 are kept.
    entry.mode = static_cast<std::uint16_t>(decoder.u32());
    entry.symlinkTarget = decoder.optionalText();
    entry.hardlinkTarget = decoder.optionalText();
    entry.damage = decoder.optionalText();
    decoded.formatName = decoder.text();
    decoded.position = decoder.i64();
    return decoded;
}

// Packs many entries into one frame, with a leaner layout than `headerFrame`: link targets, damage
// and data size are not sent. If an entry's fixed fields change, `smallestDirectoryEntry` must
// change too, as the decoder's check of the count depends on it.
std::vector<std::byte> directoryFrame(std::span<const RawEntry> entries, std::string_view formatName,
                                      std::size_t listingSize) {
    Encoder payload;
    payload.text(formatName);
    payload.i64(static_cast<std::int64_t>(listingSize));
    payload.u32(static_cast<std::uint32_t>(entries.size()));
    for (const RawEntry &entry : entries) {
        payload.i64(entry.index);
        payload.text(std::string_view(reinterpret_cast<const char *>(entry.rawPath.data()), entry.rawPath.size()));
        payload.u32(entry.fileType);
        payload.i64(entry.size);
        std::uint8_t flags = 0;
        flags |= entry.sizeIsSet ? sizeIsSet : 0;
        flags |= entry.modifiedAt ? hasModifiedAt : 0;
        flags |= entry.isDataEncrypted ? dataEncrypted : 0;
        flags |= entry.compressedSize ? hasCompressedSize : 0;
        flags |= entry.crc32 ? hasCRC32 : 0;
        payload.u8(flags);
        payload.i64(entry.modifiedAt ? entry.modifiedAt->time_since_epoch().count() : 0);
        payload.u32(entry.mode);
        payload.i64(entry.compressedSize.value_or(0));
        payload.u32(entry.crc32.value_or(0));
    }
    return framed(FrameKind::directory, payload);
}

// Fills the caller's vector instead of returning a new one, so a vector used again keeps its
// storage. Entries already in it are overwritten, and the vector ends up exactly as long as the
// frame's count.
DecodedDirectory decodeDirectory(std::span<const std::byte> payload, std::vector<RawEntry> &entries) {
    Decoder decoder(payload);
    DecodedDirectory decoded;
    decoded.formatName = decoder.text();
    decoded.listingSize = static_cast<std::uint64_t>(decoder.i64());
    // Must be read before the check below, which compares it with the bytes left for entries. At
    // 49 bytes for the smallest entry, 490 remaining bytes allow a count of at most 10.
    const auto count = decoder.u32();
    // The count is untrusted: no more entries are made than the rest of the frame can hold.
    if (count > decoder.remaining() / smallestDirectoryEntry) {
        throw std::runtime_error("directory frame shorter than its count");
    }
    entries.resize(count);
    for (RawEntry &entry : entries) {
        entry.index = decoder.i64();
        const auto path = decoder.textBytes();
        entry.rawPath.assign(path.begin(), path.end());
        entry.fileType = decoder.u32();
        entry.size = decoder.i64();
        const auto flags = decoder.u8();
        const auto microseconds = decoder.i64();
        entry.mode = static_cast<std::uint16_t>(decoder.u32());
        const auto compressedSize = decoder.i64();
        const auto crc32 = decoder.u32();
        entry.sizeIsSet = (flags & sizeIsSet) != 0;
        // Assigned in both cases, since an entry used before may still hold an older date.
        entry.modifiedAt =
            (flags & hasModifiedAt) != 0 ? std::optional(Date(std::chrono::microseconds(microseconds))) : std::nullopt;
        // Directory frames carry no link targets, so those left by an earlier use of the vector
        // are cleared.
        entry.symlinkTarget.reset();
        entry.hardlinkTarget.reset();
        entry.isDataEncrypted = (flags & dataEncrypted) != 0;
        entry.isMetadataEncrypted = false;
        entry.compressedSize = (flags & hasCompressedSize) != 0 ? std::optional(compressedSize) : std::nullopt;
        entry.crc32 = (flags & hasCRC32) != 0 ? std::optional(crc32) : std::nullopt;
    }
    return decoded;
}

// The caller picks the kind, so different kinds of failure can share this layout. Both codes are
// signed and travel as their bit patterns: -30 is sent as 0xFFFFFFE2 and comes back as -30.
std::vector<std::byte> failureFrame(const LibarchiveFailure &failure, FrameKind kind) {
    Encoder payload;
    payload.u32(static_cast<std::uint32_t>(failure.code));
    payload.u32(static_cast<std::uint32_t>(failure.errnoCode));
    payload.text(failure.message);
    payload.optionalText(failure.entryName);
    return framed(kind, payload);
}

LibarchiveFailure decodeFailure(std::span<const std::byte> payload) {
    Decoder decoder(payload);
    const auto code = static_cast<std::int32_t>(decoder.u32());
    const auto errnoCode = static_cast<std::int32_t>(decoder.u32());
    // Each field is read into a variable of its own first, because C++ does not fix the order in
    // which call arguments are evaluated, and reads placed inside the call below could happen out
    // of order.
    auto message = decoder.text();
    auto entryName = decoder.optionalText();
    return LibarchiveFailure(code, errnoCode, std::move(message), std::move(entryName));
}

// For kinds whose arrival is the whole message: the frame is a header with length 0.
std::vector<std::byte> emptyFrame(FrameKind kind) {
    const auto header = frameHeader(kind, 0);
    return {header.begin(), header.end()};
}

// Serves any kind whose payload is a single number; `decodeLength` reads it back without knowing
// the kind.
std::vector<std::byte> lengthFrame(FrameKind kind, std::int64_t length) {
    Encoder payload;
    payload.i64(length);
    return framed(kind, payload);
}

std::int64_t decodeLength(std::span<const std::byte> payload) {
    Decoder decoder(payload);
    return decoder.i64();
}

// Both values have the same width, so swapping them on one side would go unnoticed by the decoder.
std::vector<std::byte> progressFrame(std::int64_t length, std::int64_t position) {
    Encoder payload;
    payload.i64(length);
    payload.i64(position);
    return framed(FrameKind::progress, payload);
}

DecodedProgress decodeProgress(std::span<const std::byte> payload) {
    Decoder decoder(payload);
    DecodedProgress progress;
    progress.length = decoder.i64();
    progress.position = decoder.i64();
    return progress;
}

std::vector<std::byte> placedFrame(std::int64_t length, std::string_view temporaryName) {
    Encoder payload;
    payload.i64(length);
    payload.text(temporaryName);
    return framed(FrameKind::placed, payload);
}

DecodedPlaced decodePlaced(std::span<const std::byte> payload) {
    Decoder decoder(payload);
    DecodedPlaced placed;
    placed.length = decoder.i64();
    placed.temporaryName = decoder.text();
    return placed;
}

// Carries just the error number, so the side that receives it can build its own message.
std::vector<std::byte> writeFailureFrame(int errnoCode) {
    Encoder payload;
    payload.u32(static_cast<std::uint32_t>(errnoCode));
    return framed(FrameKind::writeFailure, payload);
}

int decodeWriteFailure(std::span<const std::byte> payload) {
    Decoder decoder(payload);
    return static_cast<int>(decoder.u32());
}

// Four 64-bit counters without flags, always 32 bytes. Their order must match `decodeTotals`,
// since nothing in the payload tells one counter from another.
std::vector<std::byte> totalsFrame(const ArchiveTotals &totals) {
    Encoder payload;
    payload.i64(totals.entries);
    payload.i64(totals.bytes);
    payload.i64(totals.encryptedEntries);
    payload.i64(totals.symbolicLinks);
    return framed(FrameKind::totals, payload);
}

ArchiveTotals decodeTotals(std::span<const std::byte> payload) {
    Decoder decoder(payload);
    ArchiveTotals totals;
    totals.entries = decoder.i64();
    totals.bytes = decoder.i64();
    totals.encryptedEntries = decoder.i64();
    totals.symbolicLinks = decoder.i64();
    return totals;
}

} // namespace kestro::worker
