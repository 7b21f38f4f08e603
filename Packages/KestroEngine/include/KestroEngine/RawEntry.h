#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KestroSupport/Date.h"

namespace kestro {

// One archive header exactly as libarchive reported it. Every size in it comes from the archive and is untrusted.
struct RawEntry {
    std::int64_t index = 0;
    // The name's bytes as stored; empty when libarchive has none.
    std::vector<std::uint8_t> rawPath{};
    // The file-type bits of the mode: 0x4000 folder, 0xA000 symbolic link, 0x8000 regular file.
    std::uint32_t fileType = 0;
    std::int64_t size = 0;
    bool sizeIsSet = false;
    std::optional<Date> modifiedAt{};
    std::uint16_t mode = 0;
    std::optional<std::string> symlinkTarget{};
    std::optional<std::string> hardlinkTarget{};
    bool isDataEncrypted = false;
    bool isMetadataEncrypted = false;
    // Known only from a zip central directory.
    std::optional<std::int64_t> compressedSize{};
    std::optional<std::uint32_t> crc32{};
    // A sparse entry's bytes of data, at most its size: the rest of it is holes. None for any other entry.
    std::optional<std::int64_t> dataSize{};
    // Why the header is not what the archive holds (a sum or size that disagrees with a zip's directory): the entry
    // is a failure of its own, and nothing of its data is used.
    std::optional<std::string> damage{};

    bool operator==(const RawEntry &) const = default;
};

} // namespace kestro
