#pragma once

#include <optional>
#include <string>

#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/EntryListBuilder.h"

namespace kestro {

// The listing step through libarchive: reads every header of an archive and turns each into an entry as it
// arrives, leaving the names that are not UTF-8 for a code page chosen afterwards.
struct LibarchiveDriver {
    LibarchiveDriver() = delete;

    struct Listing {
        EntryListBuilder entries;      // in archive order, indexed from 0
        std::string formatName;        // libarchive's name from the first header; "" without headers
        bool fromZipDirectory = false; // read from a zip's central directory, not streamed through libarchive
        bool steppedOverDamage = false; // damaged headers were passed over: entries may be missing
    };

    // Reads every header and skips all entry data; a single zip file is listed from its central directory when it
    // has a usable one (with packed sizes and CRC-32s). Pauses and cancels at a job checkpoint before each header
    // (before each batch of headers from a zip's directory); every failure is thrown as the classified
    // `ArchiveError`.
    static Listing readListing(const ArchiveSource &source, const std::optional<std::string> &password);
};

} // namespace kestro
