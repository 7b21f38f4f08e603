#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KestroCore/ArchiveEntry.h"
#include "KestroCore/NameEncoding.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/RawEntry.h"

namespace kestro {

// The listing steps through libarchive: read every header of an archive, then turn the raw headers into entries
// in a chosen name encoding (again, without reading the archive, when the encoding changes).
struct LibarchiveDriver {
    LibarchiveDriver() = delete;

    struct Headers {
        std::vector<RawEntry> entries; // in archive order, indexed from 0
        std::string formatName;        // libarchive's name from the first header; "" without headers
    };

    // Reads every header and skips all entry data. Pauses and cancels at a job checkpoint before each header;
    // every failure is thrown as the classified `ArchiveError`.
    static Headers readHeaders(const ArchiveSource &source, const std::optional<std::string> &password);

    // The headers with their packed sizes and CRC-32s from the zip central directory at `zip`, matched by raw name
    // (each header of a repeated name takes the next unused record of that name), or by position for a name the
    // directory lacks when both hold as many members. A record whose uncompressed size differs from the header's
    // set size is not used. Unmatched headers, and all of them when the directory cannot be read, stay as they were.
    static std::vector<RawEntry> annotate(std::vector<RawEntry> raw, const std::filesystem::path &zip);

    // One entry per header, in order. Names that are valid UTF-8 stay UTF-8 whatever `encoding` says.
    static std::vector<ArchiveEntry> makeEntries(const std::vector<RawEntry> &raw, NameEncoding encoding);
};

} // namespace kestro
