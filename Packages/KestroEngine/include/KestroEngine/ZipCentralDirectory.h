#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace kestro {

// A zip file's central directory read straight from disk (ZIP64 included): enough to list the members without
// visiting their local headers, including the packed sizes and CRC-32s that libarchive does not report while
// streaming. Only the fields below are read and only what they need is checked; any problem gives no directory,
// never an exception. The directory's bytes are read once; a member's record is made only when it is asked for.
class ZipCentralDirectory {
public:
    // One member, in directory order. Sizes from 64-bit fields of 2^63 or more saturate at the largest Int64.
    struct Record {
        std::vector<std::uint8_t> rawName;
        std::int64_t compressedSize = 0;
        std::int64_t uncompressedSize = 0;
        std::uint32_t crc32 = 0;
        std::uint64_t localHeaderOffset = 0;
        // The high byte names the system that wrote the member (3 for Unix, 0 for MS-DOS).
        std::uint16_t versionMadeBy = 0;
        std::uint16_t versionNeeded = 0;
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint16_t dosTime = 0;
        std::uint16_t dosDate = 0;
        std::uint32_t externalAttributes = 0;
        // Seconds since 1970 from an extended-timestamp or Info-ZIP Unix extra block, read as unsigned.
        std::optional<std::uint32_t> unixModifiedAt{};

        bool operator==(const Record &) const = default;
    };

    // The largest directory that is read; a larger one is not trusted.
    static constexpr std::uint64_t maximumDirectorySize = 64 * 1024 * 1024;
    // The most members such a directory holds: each takes a header of at least 46 bytes.
    static constexpr std::uint64_t maximumMemberCount = maximumDirectorySize / 46;

    // The directory, one without members for a zip that declares an empty directory, or nothing when the file
    // cannot be read or its directory cannot be found or trusted.
    static std::optional<ZipCentralDirectory> open(const std::filesystem::path &url);

    std::size_t size() const { return headerStarts_.size(); }
    // The member at `position` in directory order.
    Record record(std::size_t position) const;

private:
    ZipCentralDirectory(std::unique_ptr<std::uint8_t[]> bytes, std::size_t byteCount,
                        std::vector<std::uint32_t> headerStarts);

    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t byteCount_ = 0;
    // Where each member's header begins in `bytes_` (a directory of at most 64 MiB).
    std::vector<std::uint32_t> headerStarts_;
};

} // namespace kestro
