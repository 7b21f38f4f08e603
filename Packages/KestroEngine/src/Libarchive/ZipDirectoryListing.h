#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KestroEngine/RawEntry.h"
#include "KestroEngine/ZipCentralDirectory.h"
#include "Libarchive/DosClock.h"

namespace kestro {

// The headers that libarchive would report for a zip file, made from its central directory alone: the listing
// then costs the directory, not a visit to every member's local header. Entries come in libarchive's order (by
// local header offset) and numbering, so their indexes select the same members when the archive is read later, and
// with the names that libarchive gives; they also carry the packed size and CRC-32. Symbolic links come without
// their target, which only the data holds. Only the archive worker reads archives with it.
class ZipDirectoryListing {
public:
    // Nothing when the file does not begin as a zip, has no directory that is exactly libarchive's, or encrypts it;
    // the caller then streams the archive instead. A member's name that holds a NUL byte, or two members at one
    // offset, throw a `LibarchiveFailure` of a damaged archive. `reportProgress`, when given, is called every few
    // thousand headers while the directory is read.
    static std::optional<ZipDirectoryListing> read(const std::filesystem::path &zip,
                                                   const std::function<void()> &reportProgress = {});

    std::size_t size() const { return order_.size(); }
    // Up to `count` entries from `first` on whose names take at most `nameBytes` together (always one at least),
    // made as they are asked for, so that a caller can send each batch before the next is made.
    std::vector<RawEntry> entries(std::size_t first, std::size_t count, std::size_t nameBytes);
    // libarchive's name for the format, after the first entry's version and method.
    const std::string &formatName() const { return formatName_; }

private:
    ZipDirectoryListing(ZipCentralDirectory directory, std::vector<std::uint32_t> order, std::string formatName);

    ZipCentralDirectory directory_;
    // The directory positions of the members in libarchive's order.
    std::vector<std::uint32_t> order_;
    std::string formatName_;
    DosClock clock_;
};

} // namespace kestro
