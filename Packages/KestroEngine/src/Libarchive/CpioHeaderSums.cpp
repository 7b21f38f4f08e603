/*
 * Reads the checksum that a cpio crc header states, by scanning a second unwrapped stream forward
 * to that header. A caller derives the header's place with `headerOffset`, asks `statedAt` for the
 * stated value, and compares it with what `sum` gathers over the data blocks. The held block and
 * its offset persist between calls, so offsets must be asked for in ascending order.
 */
#include "Libarchive/CpioHeaderSums.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include <archive.h>

#include "KestroEngine/LibarchiveFailure.h"

namespace kestro {

namespace {

constexpr std::string_view crcMagic = "070702";
// The last of the header's thirteen eight-digit fields after the magic.
constexpr std::size_t checkField = 6 + 12 * 8;

[[noreturn]] void failDamaged() {
    throw LibarchiveFailure(ARCHIVE_FATAL, 0, "Damaged cpio header: no crc header where its entry begins");
}

} // namespace

CpioHeaderSums::CpioHeaderSums(const std::vector<std::string> &paths) : stream_(paths) {}

// Works back from the data, rounding header and name up to a multiple of four. With a 9-byte name,
// 119 becomes 120, so data at 300 has its header at 180.
std::int64_t CpioHeaderSums::headerOffset(std::int64_t dataOffset, std::int64_t nameSize) {
    const std::int64_t namedHeader = headerSize + nameSize;
    return dataOffset - (namedHeader + 3) / 4 * 4;
}

std::uint32_t CpioHeaderSums::sum(std::uint32_t sumSoFar, std::span<const std::byte> bytes) {
    for (const std::byte byte : bytes)
        sumSoFar += static_cast<std::uint8_t>(byte);
    return sumSoFar;
}

std::uint32_t CpioHeaderSums::statedAt(std::int64_t offset) {
    const auto header = headerAt(offset);
    const std::string_view text(header.data(), header.size());
    if (!text.starts_with(crcMagic))
        failDamaged();
    std::uint32_t stated = 0;
    const char *first = text.data() + checkField;
    const char *last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, stated, 16);
    // Requiring `end` to reach the last digit rejects a field that is hexadecimal only in part.
    // Eight digits always fit in 32 bits.
    if (error != std::errc() || end != last)
        failDamaged();
    return stated;
}

std::array<char, CpioHeaderSums::headerSize> CpioHeaderSums::headerAt(std::int64_t offset) {
    // Blocks already passed are gone, so an offset before the held one cannot be served.
    if (offset < blockOffset_)
        failDamaged();
    std::array<char, headerSize> header{};
    std::size_t taken = 0;
    while (taken < header.size()) {
        const auto blockEnd = blockOffset_ + static_cast<std::int64_t>(block_.size());
        const auto want = offset + static_cast<std::int64_t>(taken);
        // The wanted byte lies past the held block: step on by a whole block. This also loads the
        // first block, and lets a header that straddles blocks be gathered piece by piece.
        if (want >= blockEnd) {
            blockOffset_ = blockEnd;
            block_ = stream_.next();
            if (block_.empty())
                failDamaged();
            continue;
        }
        const auto from = block_.subspan(static_cast<std::size_t>(want - blockOffset_));
        const auto count = std::min(from.size(), header.size() - taken);
        std::transform(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(count), header.begin() + taken,
                       [](std::byte byte) { return static_cast<char>(byte); });
        taken += count;
    }
    return header;
}

} // namespace kestro
