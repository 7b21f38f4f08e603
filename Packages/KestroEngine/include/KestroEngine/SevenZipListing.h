#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KestroCore/ArchiveEntry.h"

namespace kestro {

// An archive as the 7zz tool listed it.
struct SevenZipListing {
    // The tool's name of the archive format.
    std::string formatName;
    std::vector<ArchiveEntry> entries;
    bool isMultiVolume = false;
    // Each entry that names a file an earlier entry names too (a hard link), by index: the index of the first name.
    std::map<std::int64_t, std::int64_t> hardLinks{};

    bool operator==(const SevenZipListing &) const = default;
};

} // namespace kestro
