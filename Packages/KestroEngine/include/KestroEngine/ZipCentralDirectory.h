#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestro {

// A zip file's central directory read straight from disk (ZIP64 included): enough to list the members without
// visiting their local headers, including the packed sizes and CRC-32s that libarchive does not report while
// streaming. A directory is given only when it is exactly the one that libarchive reads from the same file: found
// where libarchive looks for it, on one disk, exactly where the end record places it, filled exactly by headers
// whose extra fields libarchive accepts. Any doubt gives no directory, never an exception. The directory's bytes
// are read once; a member's record is made only when it is asked for.
class ZipCentralDirectory {
public:
    // One member, in directory order.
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
    // Each member takes a header of at least this many bytes.
    static constexpr std::uint64_t smallestHeaderSize = 46;
    // The most members such a directory holds.
    static constexpr std::uint64_t maximumMemberCount = maximumDirectorySize / smallestHeaderSize;

    // How much of the directory is read or walked between two calls of `open`'s progress report: so many headers
    // or so many bytes, whichever comes first.
    static constexpr std::size_t headersPerProgress = 1024;
    static constexpr std::size_t bytesPerProgress = 1024 * 1024;

    // The directory, one without members for a zip that declares an empty directory, or nothing when the file
    // cannot be read or its directory cannot be found or trusted. `reportProgress`, when given, is called as the
    // directory's bytes are read and its headers walked, at the pace above.
    static std::optional<ZipCentralDirectory> open(const std::filesystem::path &url,
                                                   const std::function<void()> &reportProgress = {});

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
