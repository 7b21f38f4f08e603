#include "KestroEngine/ZipCentralDirectory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <span>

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

constexpr std::size_t endRecordLength = 22;
constexpr std::size_t zip64LocatorLength = 20;
constexpr std::size_t zip64EndRecordLength = 56;
constexpr std::size_t fileHeaderLength = 46;
// The end record plus the longest comment it can carry.
constexpr std::size_t maximumTailLength = endRecordLength + 0xFFFF;

constexpr std::uint32_t sizeMarker32 = 0xFFFFFFFF;
constexpr std::int64_t largestInt64 = std::numeric_limits<std::int64_t>::max();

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

    // Exactly `length` bytes from `offset`, or nothing when the file ends sooner or refuses the read.
    std::optional<ReadBytes> read(std::uint64_t offset, std::size_t length) const {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            return std::nullopt;
        }
        ReadBytes bytes(length);
        std::size_t done = 0;
        while (done < length) {
            const ssize_t count =
                ::pread(descriptor_, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return std::nullopt;
            }
            done += static_cast<std::size_t>(count);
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

std::int64_t limitedToInt64(std::uint64_t value) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value, largestInt64));
}

// The position of the end record whose comment ends exactly at the end of the tail, searching from the end.
std::optional<std::size_t> findEOCD(std::span<const std::uint8_t> tail) {
    if (tail.size() < endRecordLength) {
        return std::nullopt;
    }
    for (std::size_t p = tail.size() - endRecordLength + 1; p-- > 0;) {
        if (le32(tail, p) == endRecordSignature && p + endRecordLength + le16(tail, p + 20) == tail.size()) {
            return p;
        }
    }
    return std::nullopt;
}

struct DirectoryLocation {
    std::int64_t count = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

std::optional<DirectoryLocation> zip64Location(const ReadOnlyFile &file, std::span<const std::uint8_t> tail,
                                               std::size_t endRecord) {
    if (endRecord < zip64LocatorLength) {
        return std::nullopt;
    }
    const std::size_t locator = endRecord - zip64LocatorLength;
    if (le32(tail, locator) != zip64LocatorSignature) {
        return std::nullopt;
    }
    const auto record = file.read(le64(tail, locator + 8), zip64EndRecordLength);
    if (!record || le32(*record, 0) != zip64EndRecordSignature) {
        return std::nullopt;
    }
    return DirectoryLocation{
        .count = limitedToInt64(le64(*record, 32)),
        .size = static_cast<std::uint64_t>(limitedToInt64(le64(*record, 40))),
        .offset = le64(*record, 48),
    };
}

// Which of the header's 32-bit fields hold the marker that sends them to the ZIP64 extra block.
struct Zip64Markers {
    bool uncompressed = false;
    bool compressed = false;
    bool localHeaderOffset = false;
};

// The values of the extra blocks the listing needs: ZIP64 fields replacing the header's markers, in the block's
// order (uncompressed size, packed size, local header offset), and a Unix modification time.
void applyExtraBlocks(std::span<const std::uint8_t> extra, ZipCentralDirectory::Record &record, Zip64Markers markers) {
    std::size_t position = 0;
    while (extra.size() - position >= 4) {
        const std::uint16_t id = le16(extra, position);
        const std::size_t dataSize = le16(extra, position + 2);
        const std::size_t dataStart = position + 4;
        if (dataSize > extra.size() - dataStart) {
            return;
        }
        const auto data = extra.subspan(dataStart, dataSize);
        position = dataStart + dataSize;
        switch (id) {
        case zip64ExtraID: {
            std::size_t read = 0;
            if (markers.uncompressed && data.size() - read >= 8) {
                record.uncompressedSize = limitedToInt64(le64(data, read));
                read += 8;
            }
            if (markers.compressed && data.size() - read >= 8) {
                record.compressedSize = limitedToInt64(le64(data, read));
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
    }
}

// Where each member's header begins, up to the first bytes that are no header; nothing when a header runs past the
// directory's end.
std::optional<std::vector<std::uint32_t>> walk(std::span<const std::uint8_t> directory, std::int64_t expectedCount) {
    std::vector<std::uint32_t> starts;
    // The announced count is untrusted: never reserve more than the directory's bytes can hold.
    const auto capacity = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(expectedCount, 0)),
                                                  directory.size() / fileHeaderLength);
    starts.reserve(static_cast<std::size_t>(capacity));

    std::size_t q = 0;
    while (directory.size() - q >= fileHeaderLength && le32(directory, q) == fileHeaderSignature) {
        const std::size_t next =
            q + fileHeaderLength + le16(directory, q + 28) + le16(directory, q + 30) + le16(directory, q + 32);
        if (next > directory.size()) {
            return std::nullopt;
        }
        starts.push_back(static_cast<std::uint32_t>(q));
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
    applyExtraBlocks(directory.subspan(extraStart, extraLength), record,
                     {.uncompressed = uncompressed == sizeMarker32,
                      .compressed = compressed == sizeMarker32,
                      .localHeaderOffset = localHeaderOffset == sizeMarker32});
    return record;
}

} // namespace

ZipCentralDirectory::ZipCentralDirectory(std::unique_ptr<std::uint8_t[]> bytes, std::size_t byteCount,
                                         std::vector<std::uint32_t> headerStarts)
    : bytes_(std::move(bytes)), byteCount_(byteCount), headerStarts_(std::move(headerStarts)) {}

ZipCentralDirectory::Record ZipCentralDirectory::record(std::size_t position) const {
    return recordAt({bytes_.get(), byteCount_}, headerStarts_.at(position));
}

std::optional<ZipCentralDirectory> ZipCentralDirectory::open(const std::filesystem::path &url) {
    const ReadOnlyFile file(url);
    if (!file.isOpen()) {
        return std::nullopt;
    }
    const auto fileSize = file.size();
    if (!fileSize || *fileSize < endRecordLength) {
        return std::nullopt;
    }
    const std::size_t tailLength = static_cast<std::size_t>(std::min<std::uint64_t>(*fileSize, maximumTailLength));
    const auto tail = file.read(*fileSize - tailLength, tailLength);
    if (!tail) {
        return std::nullopt;
    }
    const auto endRecord = findEOCD(*tail);
    if (!endRecord) {
        return std::nullopt;
    }

    DirectoryLocation location{
        .count = le16(*tail, *endRecord + 10),
        .size = le32(*tail, *endRecord + 12),
        .offset = le32(*tail, *endRecord + 16),
    };
    if (location.count == 0xFFFF || location.size == sizeMarker32 || location.offset == sizeMarker32) {
        const auto zip64 = zip64Location(file, *tail, *endRecord);
        if (!zip64) {
            return std::nullopt;
        }
        location = *zip64;
    }

    if (location.size == 0 && location.count == 0) {
        return ZipCentralDirectory(nullptr, 0, {});
    }
    if (location.size < 1 || location.size > maximumDirectorySize) {
        return std::nullopt;
    }
    if (location.size > *fileSize || location.offset > *fileSize - location.size) {
        return std::nullopt;
    }
    auto directory = file.read(location.offset, static_cast<std::size_t>(location.size));
    if (!directory) {
        return std::nullopt;
    }
    auto starts = walk(*directory, location.count);
    if (!starts) {
        return std::nullopt;
    }
    const std::size_t byteCount = directory->size();
    return ZipCentralDirectory(std::move(*directory).release(), byteCount, std::move(*starts));
}

} // namespace kestro
