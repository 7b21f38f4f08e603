#pragma once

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

    bool operator==(const SevenZipListing &) const = default;
};

} // namespace kestro
