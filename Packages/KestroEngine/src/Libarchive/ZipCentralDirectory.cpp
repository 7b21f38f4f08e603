#include "KestroEngine/ZipCentralDirectory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "ProgressPace.h"

namespace kestro {
namespace {

// Bytes read from the file, not cleared before the read fills them: a directory may take tens of megabytes.
class ReadBytes {
public:
    explicit ReadBytes(std::size_t size) : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(size)), size_(size) {}
    std::uint8_t *data() { return bytes_.get(); }
    std::size_t size() const { return size_; }
    operator std::span<const std::uint8_t>() const { return {bytes_.get(), size_}; }
    std::unique_ptr<std::uint8_t[]> release() && { return std::move(bytes_); }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_;
};

constexpr std::uint32_t endRecordSignature = 0x06054B50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t zip64EndRecordSignature = 0x06064B50;
constexpr std::uint32_t fileHeaderSignature = 0x02014B50;
constexpr std::uint16_t zip64ExtraID = 0x0001;
constexpr std::uint16_t pkwareUnixExtraID = 0x000D;
constexpr std::uint16_t extendedTimestampExtraID = 0x5455;
constexpr std::uint16_t infoZipUnixExtraID = 0x5855;
constexpr std::uint16_t winZipAesExtraID = 0x9901;
constexpr std::uint16_t unicodePathExtraID = 0x7075;

constexpr std::size_t endRecordLength = 22;
constexpr std::size_t zip64LocatorLength = 20;
constexpr std::size_t zip64EndRecordLength = 56;
constexpr std::size_t fileHeaderLength = 46;
// libarchive looks for the end record only in the file's last 16 KiB, and so does this reader.
constexpr std::size_t scannedTailLength = 16 * 1024;
// The longest ZIP64 end record that libarchive reads.
constexpr std::uint64_t longestZip64EndRecord = 16 * 1024;

constexpr std::uint16_t countMarker16 = 0xFFFF;
constexpr std::uint32_t sizeMarker32 = 0xFFFFFFFF;
constexpr std::uint64_t largestInt64 = std::numeric_limits<std::int64_t>::max();

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path &path)
        : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    bool isOpen() const { return descriptor_ >= 0; }

    std::optional<std::uint64_t> size() const {
        const off_t end = ::lseek(descriptor_, 0, SEEK_END);
        if (end < 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(end);
    }

    // Exactly `length` bytes from `offset`, or nothing when the file ends sooner or refuses the read. Read a piece
    // at a time, each piece advancing `pace` when one is given.
    std::optional<ReadBytes> read(std::uint64_t offset, std::size_t length, ProgressPace *pace = nullptr) const {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            return std::nullopt;
        }
        ReadBytes bytes(length);
        std::size_t done = 0;
        while (done < length) {
            const std::size_t piece = std::min(length - done, ZipCentralDirectory::bytesPerProgress);
            const ssize_t count = ::pread(descriptor_, bytes.data() + done, piece, static_cast<off_t>(offset + done));
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return std::nullopt;
            }
            done += static_cast<std::size_t>(count);
            if (pace != nullptr) {
                pace->advance(0, static_cast<std::size_t>(count));
            }
        }
        return bytes;
    }

private:
    int descriptor_;
};

// Callers check that the bytes are there.
std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(le16(bytes, offset)) | static_cast<std::uint32_t>(le16(bytes, offset + 2)) << 16;
}

std::uint64_t le64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint64_t>(le32(bytes, offset)) | static_cast<std::uint64_t>(le32(bytes, offset + 4)) << 32;
}

// Which of the header's 32-bit fields hold the marker that sends them to the ZIP64 extra block.
struct Zip64Markers {
    bool uncompressed = false;
    bool compressed = false;
    bool localHeaderOffset = false;
};

// Hands each whole block of an extra field to `visit` in order, while it returns true; false when `visit` does, or
// when a block runs past the field. Bytes too few for another block's header are left alone, as libarchive leaves
// them.
template <typename Visit> bool eachExtraBlock(std::span<const std::uint8_t> extra, const Visit &visit) {
    std::size_t position = 0;
    while (extra.size() - position >= 4) {
        const std::uint16_t id = le16(extra, position);
        const std::size_t dataSize = le16(extra, position + 2);
        const std::size_t dataStart = position + 4;
        if (dataSize > extra.size() - dataStart || !visit(id, extra.subspan(dataStart, dataSize))) {
            return false;
        }
        position = dataStart + dataSize;
    }
    return true;
}

// The values of the extra blocks the listing needs, from a field that `extraIsAccepted`: ZIP64 fields replacing the
// header's markers, in the block's order (uncompressed size, packed size, local header offset), and a Unix
// modification time.
void applyExtraBlocks(std::span<const std::uint8_t> extra, ZipCentralDirectory::Record &record, Zip64Markers markers) {
    eachExtraBlock(extra, [&](std::uint16_t id, std::span<const std::uint8_t> data) {
        switch (id) {
        case zip64ExtraID: {
            std::size_t read = 0;
            if (markers.uncompressed && data.size() - read >= 8) {
                record.uncompressedSize = static_cast<std::int64_t>(le64(data, read));
                read += 8;
            }
            if (markers.compressed && data.size() - read >= 8) {
                record.compressedSize = static_cast<std::int64_t>(le64(data, read));
                read += 8;
            }
            if (markers.localHeaderOffset && data.size() - read >= 8) {
                record.localHeaderOffset = le64(data, read);
            }
            break;
        }
        case extendedTimestampExtraID:
            // The first flag says the modification time follows.
            if (data.size() >= 5 && (data[0] & 1) != 0) {
                record.unixModifiedAt = le32(data, 1);
            }
            break;
        case pkwareUnixExtraID:
        case infoZipUnixExtraID:
            // The access time comes first.
            if (data.size() >= 8) {
                record.unixModifiedAt = le32(data, 4);
            }
            break;
        default:
            break;
        }
        return true;
    });
}

// The last end-record signature that libarchive's search finds: after the tail's first byte, with room for a whole
// record behind it. libarchive trusts it without looking at its comment, and a zip inside the comment may follow.
std::optional<std::size_t> lastEndRecord(std::span<const std::uint8_t> tail) {
    if (tail.size() <= endRecordLength) {
        return std::nullopt;
    }
    for (std::size_t p = tail.size() - endRecordLength; p > 0; --p) {
        if (le32(tail, p) == endRecordSignature) {
            return p;
        }
    }
    return std::nullopt;
}

// Where the directory lies and what ends it: libarchive walks headers from `offset` until the record at `end`.
struct DirectoryLocation {
    std::uint64_t count = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t end = 0;
};

// The ZIP64 end record that the locator before the end record names, checked as libarchive checks it: one disk,
// a whole record of a length it reads, the directory not split.
std::optional<DirectoryLocation> zip64Location(const ReadOnlyFile &file, std::uint64_t fileSize,
                                               std::span<const std::uint8_t> locator) {
    if (le32(locator, 4) != 0 || le32(locator, 16) != 1) {
        return std::nullopt;
    }
    const std::uint64_t recordOffset = le64(locator, 8);
    const auto record = file.read(recordOffset, zip64EndRecordLength);
    if (!record || le32(*record, 0) != zip64EndRecordSignature) {
        return std::nullopt;
    }
    const std::uint64_t recordLength = le64(*record, 4);
    if (recordLength < zip64EndRecordLength - 12 || recordLength > longestZip64EndRecord - 12 ||
        recordLength + 12 > fileSize - recordOffset) {
        return std::nullopt;
    }
    if (le32(*record, 16) != 0 || le32(*record, 20) != 0 || le64(*record, 24) != le64(*record, 32)) {
        return std::nullopt;
    }
    return DirectoryLocation{
        .count = le64(*record, 32), .offset = le64(*record, 48), .size = le64(*record, 40), .end = recordOffset};
}

// Whether libarchive accepts a header's extra field: whole blocks (or a few zero bytes), a ZIP64 block that holds
// each field the header marks, and whole time and AES blocks. Anything else makes it refuse the whole archive. A
// second ZIP64 block, which libarchive reads by other rules, and a Unicode path, which it reads elsewhere, are refused
// here as well.
bool extraIsAccepted(std::span<const std::uint8_t> extra, Zip64Markers markers) {
    if (extra.size() < 4) {
        return std::ranges::all_of(extra, [](std::uint8_t byte) { return byte == 0; });
    }
    bool hasZip64Block = false;
    return eachExtraBlock(extra, [&](std::uint16_t id, std::span<const std::uint8_t> data) {
        switch (id) {
        case zip64ExtraID: {
            if (std::exchange(hasZip64Block, true)) {
                return false;
            }
            std::size_t read = 0;
            for (const bool marked : {markers.uncompressed, markers.compressed, markers.localHeaderOffset}) {
                if (!marked) {
                    continue;
                }
                if (data.size() - read < 8 || le64(data, read) > largestInt64) {
                    return false;
                }
                read += 8;
            }
            break;
        }
        case extendedTimestampExtraID:
            if (data.empty()) {
                return false;
            }
            break;
        case winZipAesExtraID:
            if (data.size() < 6) {
                return false;
            }
            break;
        case unicodePathExtraID:
            // libarchive names the member from the local header's copy, which the directory may not match.
            return false;
        default:
            break;
        }
        return true;
    });
}

Zip64Markers markersOf(std::span<const std::uint8_t> directory, std::size_t q) {
    return {.uncompressed = le32(directory, q + 24) == sizeMarker32,
            .compressed = le32(directory, q + 20) == sizeMarker32,
            .localHeaderOffset = le32(directory, q + 42) == sizeMarker32};
}

// Where each member's header begins, when the headers fill the directory exactly, as libarchive walks them up to the
// record after it, and each has an extra field that libarchive accepts; nothing otherwise.
std::optional<std::vector<std::uint32_t>> walk(std::span<const std::uint8_t> directory, ProgressPace &pace) {
    std::vector<std::uint32_t> starts;
    std::size_t q = 0;
    while (q < directory.size()) {
        if (directory.size() - q < fileHeaderLength || le32(directory, q) != fileHeaderSignature) {
            return std::nullopt;
        }
        const std::size_t extraStart = q + fileHeaderLength + le16(directory, q + 28);
        const std::size_t extraLength = le16(directory, q + 30);
        const std::size_t next = extraStart + extraLength + le16(directory, q + 32);
        if (next > directory.size() ||
            !extraIsAccepted(directory.subspan(extraStart, extraLength), markersOf(directory, q))) {
            return std::nullopt;
        }
        starts.push_back(static_cast<std::uint32_t>(q));
        pace.advance(1, next - q);
        q = next;
    }
    return starts;
}

// The record of the header at `q`, which `walk` found whole.
ZipCentralDirectory::Record recordAt(std::span<const std::uint8_t> directory, std::size_t q) {
    const std::size_t nameStart = q + fileHeaderLength;
    const std::size_t extraStart = nameStart + le16(directory, q + 28);
    const std::size_t extraLength = le16(directory, q + 30);
    const std::uint32_t compressed = le32(directory, q + 20);
    const std::uint32_t uncompressed = le32(directory, q + 24);
    const std::uint32_t localHeaderOffset = le32(directory, q + 42);
    ZipCentralDirectory::Record record{
        .rawName = std::vector<std::uint8_t>(directory.begin() + static_cast<std::ptrdiff_t>(nameStart),
                                             directory.begin() + static_cast<std::ptrdiff_t>(extraStart)),
        .compressedSize = compressed,
        .uncompressedSize = uncompressed,
        .crc32 = le32(directory, q + 16),
        .localHeaderOffset = localHeaderOffset,
        .versionMadeBy = le16(directory, q + 4),
        .versionNeeded = le16(directory, q + 6),
        .flags = le16(directory, q + 8),
        .method = le16(directory, q + 10),
        .dosTime = le16(directory, q + 12),
        .dosDate = le16(directory, q + 14),
        .externalAttributes = le32(directory, q + 38),
    };
    applyExtraBlocks(directory.subspan(extraStart, extraLength), record, markersOf(directory, q));
    return record;
}

} // namespace

ZipCentralDirectory::ZipCentralDirectory(std::unique_ptr<std::uint8_t[]> bytes, std::size_t byteCount,
                                         std::vector<std::uint32_t> headerStarts)
    : bytes_(std::move(bytes)), byteCount_(byteCount), headerStarts_(std::move(headerStarts)) {}

ZipCentralDirectory::Record ZipCentralDirectory::record(std::size_t position) const {
    return recordAt({bytes_.get(), byteCount_}, headerStarts_.at(position));
}

std::optional<ZipCentralDirectory> ZipCentralDirectory::open(const std::filesystem::path &url,
                                                             const std::function<void()> &reportProgress) {
    const ReadOnlyFile file(url);
    if (!file.isOpen()) {
        return std::nullopt;
    }
    const auto fileSize = file.size();
    if (!fileSize) {
        return std::nullopt;
    }
    const std::size_t tailLength = static_cast<std::size_t>(std::min<std::uint64_t>(*fileSize, scannedTailLength));
    const std::uint64_t tailOffset = *fileSize - tailLength;
    const auto tail = file.read(tailOffset, tailLength);
    if (!tail) {
        return std::nullopt;
    }
    const auto endRecord = lastEndRecord(*tail);
    if (!endRecord) {
        return std::nullopt;
    }
    const auto record = std::span<const std::uint8_t>(*tail).subspan(*endRecord, endRecordLength);
    // One disk, holding the whole directory.
    if (le16(record, 4) != 0 || le16(record, 6) != 0 || le16(record, 8) != le16(record, 10)) {
        return std::nullopt;
    }
    const std::uint16_t count = le16(record, 10);
    const DirectoryLocation stated{
        .count = count, .offset = le32(record, 16), .size = le32(record, 12), .end = tailOffset + *endRecord};
    const bool hasLocator =
        *endRecord >= zip64LocatorLength && le32(*tail, *endRecord - zip64LocatorLength) == zip64LocatorSignature;
    std::optional<DirectoryLocation> location = stated;
    if (hasLocator) {
        // libarchive follows a ZIP64 locator whatever the end record holds: each field of the end record that is
        // not at its marker must then say what the ZIP64 record says (a zip written from a pipe has a locator and
        // no marker), so that both readers take the same directory.
        location = zip64Location(
            file, *fileSize,
            std::span<const std::uint8_t>(*tail).subspan(*endRecord - zip64LocatorLength, zip64LocatorLength));
        if (location && ((stated.count != countMarker16 && stated.count != location->count) ||
                         (stated.size != sizeMarker32 && stated.size != location->size) ||
                         (stated.offset != sizeMarker32 && stated.offset != location->offset))) {
            return std::nullopt;
        }
    } else if (stated.count == countMarker16 || stated.size == sizeMarker32 || stated.offset == sizeMarker32) {
        return std::nullopt;
    }
    // libarchive finds a directory that is not where the end record says by searching for it; only one that is
    // exactly there is read here.
    if (!location || location->size > maximumDirectorySize || location->offset > location->end ||
        location->end - location->offset != location->size) {
        return std::nullopt;
    }
    if (location->size == 0) {
        if (count != 0 && count != countMarker16) {
            return std::nullopt;
        }
        return ZipCentralDirectory(nullptr, 0, {});
    }
    ProgressPace pace(reportProgress, headersPerProgress, bytesPerProgress);
    auto directory = file.read(location->offset, static_cast<std::size_t>(location->size), &pace);
    if (!directory) {
        return std::nullopt;
    }
    auto starts = walk(*directory, pace);
    if (!starts || (count != countMarker16 && starts->size() != count)) {
        return std::nullopt;
    }
    const std::size_t byteCount = directory->size();
    return ZipCentralDirectory(std::move(*directory).release(), byteCount, std::move(*starts));
}

} // namespace kestro
