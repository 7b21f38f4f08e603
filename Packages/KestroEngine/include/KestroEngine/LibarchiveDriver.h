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
        bool fromZipDirectory = false; // read from a zip's central directory, not streamed through libarchive
    };

    // Reads every header and skips all entry data; a single zip file is listed from its central directory when it
    // has a usable one (with packed sizes and CRC-32s). Pauses and cancels at a job checkpoint before each header;
    // every failure is thrown as the classified `ArchiveError`.
    static Headers readHeaders(const ArchiveSource &source, const std::optional<std::string> &password);

    // One entry per header, in order. Names that are valid UTF-8 stay UTF-8 whatever `encoding` says.
    static std::vector<ArchiveEntry> makeEntries(const std::vector<RawEntry> &raw, NameEncoding encoding);
};

} // namespace kestro
