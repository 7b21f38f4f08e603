#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Libarchive/FilterStream.h"

namespace kestro {

// The sums that the headers of a cpio "crc" archive state for their files' data, which libarchive reads past
// without checking or keeping. Each is read from its header through a second reader of the archive's unwrapped
// stream, which follows the archive reader forward and never back.
class CpioHeaderSums {
public:
    // The byte count of the header before its name.
    static constexpr std::int64_t headerSize = 110;

    explicit CpioHeaderSums(const std::vector<std::string> &paths);

    // The sum stated by the header at `offset` of the unwrapped stream, no earlier than the last one asked for.
    // Throws `LibarchiveFailure` where no crc header lies there.
    std::uint32_t statedAt(std::int64_t offset);

    // The offset of the header of an entry named by `nameSize` bytes (its NUL included) whose data starts at
    // `dataOffset`: the name is padded so that the data starts on four bytes.
    static std::int64_t headerOffset(std::int64_t dataOffset, std::int64_t nameSize);

    // The sum of a file's data as the header states it: its bytes added as unsigned numbers, modulo 2^32.
    static std::uint32_t sum(std::uint32_t sumSoFar, std::span<const std::byte> bytes);

private:
    std::array<char, headerSize> headerAt(std::int64_t offset);

    FilterStream stream_;
    std::span<const std::byte> block_;
    // The offset of `block_`'s first byte.
    std::int64_t blockOffset_ = 0;
};

} // namespace kestro
