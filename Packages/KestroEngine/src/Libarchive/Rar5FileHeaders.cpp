/*
 * Steps through RAR 5 volumes block by block, reading just enough of each header to find the next
 * one. Both public methods draw on one forward-only walk: `nextEntryBlock` opens volumes and picks
 * out file blocks, while `nextBlock` parses the header at `offset_` and moves past its data. So
 * `nextIsEncrypted` consumes an entry per call and must keep step with the reader, and `endsEarly`
 * uses up whatever is left. `lost_` stops the walk for good; `cut_` records that it stopped
 * through truncation.
 */
#include "Libarchive/Rar5FileHeaders.h"

#include <array>
#include <limits>
#include <span>
#include <string_view>
#include <utility>

namespace kestro {

namespace {

// The length is given because the signature ends in a zero byte, which a plain C string conversion
// would drop.
constexpr std::string_view signature{"Rar!\x1a\x07\x01\x00", 8};
// libarchive refuses a larger header too.
constexpr std::uint64_t largestHeader = 2 * 1024 * 1024;

constexpr std::uint64_t fileBlock = 2;
constexpr std::uint64_t endOfArchiveBlock = 5;
constexpr std::uint64_t hasExtraArea = 0x0001;
constexpr std::uint64_t hasDataArea = 0x0002;
// The block goes on a file whose header came in the volume before: it is no entry of its own.
constexpr std::uint64_t continuesFromPreviousVolume = 0x0008;
constexpr std::uint64_t encryptionRecord = 0x01;

// A variable-length number of seven bits a byte, lowest first, taken from the front of `bytes`.
std::optional<std::uint64_t> takeNumber(std::span<const char> &bytes) {
    std::uint64_t value = 0;
    // The tenth byte is shifted by 63, the most a 64-bit value allows; a longer number is refused.
    for (std::size_t at = 0; at < bytes.size() && at < 10; ++at) {
        const auto byte = static_cast<std::uint8_t>(bytes[at]);
        // For example, the bytes 0x85 0x01 give 5 + (1 << 7) = 133.
        value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * at);
        if ((byte & 0x80) == 0) {
            bytes = bytes.subspan(at + 1);
            return value;
        }
    }
    return std::nullopt;
}

// Whether the extra area of a file header holds an encryption record.
std::optional<bool> holdsEncryptionRecord(std::span<const char> extra) {
    while (!extra.empty()) {
        const auto size = takeNumber(extra);
        // A record's size counts its type and data but not the size field itself, so zero leaves
        // no room for a type.
        if (!size || *size == 0 || *size > extra.size())
            return std::nullopt;
        // Reading the type shrinks only this copy, so `extra` still begins at the record and can
        // be advanced by its whole size.
        auto record = extra.first(static_cast<std::size_t>(*size));
        const auto type = takeNumber(record);
        if (!type)
            return std::nullopt;
        if (*type == encryptionRecord)
            return true;
        extra = extra.subspan(static_cast<std::size_t>(*size));
    }
    return false;
}

} // namespace

Rar5FileHeaders::Rar5FileHeaders(std::vector<std::string> paths) : paths_(std::move(paths)) {}

bool Rar5FileHeaders::nextIsEncrypted() {
    const auto block = nextEntryBlock();
    return block && block->encrypted;
}

bool Rar5FileHeaders::endsEarly() {
    while (nextEntryBlock()) {
    }
    return cut_;
}

std::optional<Rar5FileHeaders::Block> Rar5FileHeaders::nextEntryBlock() {
    while (!lost_) {
        if (!file_.is_open() && !openNextVolume())
            break;
        const auto block = nextBlock();
        // No block with `lost_` unset is a clean end of this volume. Closing the file makes the
        // next round open the following volume, or end the walk if there is none.
        if (!block || block->type == endOfArchiveBlock) {
            // A volume before the last may end where the next one goes on; the last must close the archive.
            if (!block && !lost_ && !endSeen_ && nextVolume_ == paths_.size())
                cut_ = true;
            file_.close();
            continue;
        }
        // Counting a continued file would shift every later answer by one against the reader's
        // entries.
        if (block->type == fileBlock && (block->flags & continuesFromPreviousVolume) == 0)
            return block;
    }
    // Also set after a normal end, so that later calls return at once.
    lost_ = true;
    return std::nullopt;
}

bool Rar5FileHeaders::openNextVolume() {
    if (nextVolume_ == paths_.size())
        return false;
    file_.clear();
    // Opening at the end lets `tellg` give the file's size.
    file_.open(paths_[nextVolume_++], std::ios::binary | std::ios::ate);
    volumeBytes_ = file_ ? static_cast<std::int64_t>(file_.tellg()) : 0;
    file_.seekg(0);
    std::array<char, signature.size()> leading{};
    file_.read(leading.data(), leading.size());
    // A failed open, a failed seek and a file shorter than the signature all leave the stream
    // failed, so this one check covers them. None of them counts as a cut.
    if (!file_ || std::string_view(leading.data(), leading.size()) != signature) {
        lost_ = true;
        return false;
    }
    offset_ = static_cast<std::int64_t>(signature.size());
    endSeen_ = false;
    return true;
}

void Rar5FileHeaders::cutHere() {
    cut_ = true;
    lost_ = true;
}

std::optional<Rar5FileHeaders::Block> Rar5FileHeaders::nextBlock() {
    // The header's CRC, which libarchive checks, and its size, in at most three bytes.
    std::array<char, 4 + 3> start{};
    // A read that reached the end of the file leaves the stream failed, and seeking would then do
    // nothing.
    file_.clear();
    file_.seekg(offset_);
    file_.read(start.data(), start.size());
    const auto got = static_cast<std::size_t>(file_.gcount());
    if (got == 0) {
        // The last block's data ran past the end of the file.
        if (offset_ > volumeBytes_)
            cutHere();
        return std::nullopt;
    }
    // Four CRC bytes and at least one byte of the size are needed.
    if (got < 5) {
        cutHere();
        return std::nullopt;
    }
    std::span<const char> sizeBytes = std::span<const char>(start).subspan(4, got - 4);
    const auto sizeFieldEnd = sizeBytes.size();
    const auto headerSize = takeNumber(sizeBytes);
    // Checked before the size decides how much memory is allocated.
    if (!headerSize || *headerSize == 0 || *headerSize > largestHeader) {
        lost_ = true;
        return std::nullopt;
    }
    // The difference is the number of bytes the size field took. With `offset_` at 8 and a
    // one-byte size, the header starts at 8 + 4 + 1 = 13.
    const auto headerStart = offset_ + 4 + static_cast<std::int64_t>(sizeFieldEnd - sizeBytes.size());
    std::vector<char> header(static_cast<std::size_t>(*headerSize));
    file_.clear();
    file_.seekg(headerStart);
    file_.read(header.data(), static_cast<std::streamsize>(header.size()));
    if (!file_) {
        cutHere();
        return std::nullopt;
    }
    std::span<const char> fields(header);
    const auto type = takeNumber(fields);
    const auto flags = takeNumber(fields);
    if (!type || !flags) {
        lost_ = true;
        return std::nullopt;
    }
    // An area that is not flagged has size 0, while a flagged one whose size cannot be read stays
    // empty and ends the walk below. The extra size comes before the data size, so the order of
    // these reads matters.
    const auto extraSize = (*flags & hasExtraArea) != 0 ? takeNumber(fields) : std::uint64_t{0};
    const auto dataSize = (*flags & hasDataArea) != 0 ? takeNumber(fields) : std::uint64_t{0};
    const auto blockEnd = static_cast<std::uint64_t>(headerStart) + *headerSize;
    // The extra area must fit in what is left of the header, and the data must not push the signed
    // `offset_` past its maximum.
    if (!extraSize || !dataSize || *extraSize > fields.size() ||
        *dataSize > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - blockEnd) {
        lost_ = true;
        return std::nullopt;
    }
    // A header at 13 of 20 bytes with 100 bytes of data puts the next block at 133.
    offset_ = static_cast<std::int64_t>(blockEnd + *dataSize);
    if (*type == endOfArchiveBlock)
        endSeen_ = true;
    Block block{.type = *type, .flags = *flags};
    if (*type == fileBlock) {
        // The extra area is the tail of the header, so fields between the sizes and it need no
        // parsing.
        const auto encrypted = holdsEncryptionRecord(std::span<const char>(header).last(*extraSize));
        if (!encrypted) {
            lost_ = true;
            return std::nullopt;
        }
        block.encrypted = *encrypted;
    }
    return block;
}

} // namespace kestro
