#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "KestroCore/ArchiveFormat.h"

namespace kestro::entrystream {

// Formats whose entries come one after another in a single stream that libarchive reads whole, and that hold no
// encryption: reading the headers ahead of the data would read the whole stream twice.
inline bool isEntryStream(ArchiveFormat format) {
    using enum ArchiveFormat;
    static constexpr std::array streams{tar, tarGzip, tarBzip2, tarXz, tarZstd, cpio, ar};
    return std::ranges::find(streams, format) != streams.end();
}

// A stream states no unpacked total before its end; how far the worker has read into the archive's `archiveBytes`
// tells what share of it is done, and so the total that the `completed` bytes so far point to. Nothing when the
// reading has not begun.
inline std::int64_t totalPointedTo(std::int64_t completed, std::int64_t position, std::int64_t archiveBytes) {
    if (position <= 0 || archiveBytes <= 0) {
        return completed;
    }
    const long double share = std::min<long double>(static_cast<long double>(position) / archiveBytes, 1.0L);
    const long double total = static_cast<long double>(completed) / share;
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    return std::max(completed, total >= static_cast<long double>(largest) ? largest : static_cast<std::int64_t>(total));
}

} // namespace kestro::entrystream
