#pragma once

#include <cstdint>

namespace kestro {

// What a zip's central directory says of all its entries before any of them is read. Untrusted: it comes from the
// archive.
struct ArchiveTotals {
    std::int64_t entries = 0;
    std::int64_t bytes = 0; // the entries' unpacked sizes together
    std::int64_t encryptedEntries = 0;
    std::int64_t symbolicLinks = 0;

    bool operator==(const ArchiveTotals &) const = default;
};

} // namespace kestro
