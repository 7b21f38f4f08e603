#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace kestro {

// Reads a zip file's central directory straight from disk (ZIP64 included) for the packed sizes and CRC-32s that
// libarchive does not report while streaming. Only the fields below are read and only what they need is checked;
// any problem gives no directory, never an exception.
class ZipCentralDirectory {
public:
    // One member, in directory order. Sizes from 64-bit fields of 2^63 or more saturate at the largest Int64.
    struct Record {
        std::vector<std::uint8_t> rawName;
        std::int64_t compressedSize = 0;
        std::int64_t uncompressedSize = 0;
        std::uint32_t crc32 = 0;

        bool operator==(const Record &) const = default;
    };

    // The largest directory that is read; a larger one is not trusted.
    static constexpr std::uint64_t maximumDirectorySize = 64 * 1024 * 1024;

    // The members, an empty list for a zip that declares an empty directory, or nothing when the file cannot be
    // read or its directory cannot be found or trusted.
    static std::optional<std::vector<Record>> read(const std::filesystem::path &url);

    ZipCentralDirectory() = delete;
};

} // namespace kestro
