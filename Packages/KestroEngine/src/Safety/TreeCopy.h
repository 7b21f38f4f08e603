#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

namespace kestro::treecopy {

// Told of the bytes copied so far; false stops the copy (ECANCELED).
using Progress = std::function<bool(std::int64_t copiedBytes)>;

// What a copy of the item takes on a file system with blocks of `blockSize` bytes. A file with several names inside
// the item counts once.
struct Footprint {
    // The bytes of its regular files.
    std::int64_t bytes = 0;
    // Whole blocks for each file, and one for each folder.
    std::int64_t blockBytes = 0;
    // One for each file, folder, link and other item: the inodes it takes.
    std::int64_t entries = 0;
};
Footprint footprintOf(const std::filesystem::path &item, std::int64_t blockSize);

// Copies the item at `from` to the new path `to`, never following a link: folders with everything in them, links as
// links, files byte for byte, FIFOs made again. Each copy gets its original's permissions, dates and extended
// attributes (access lists among them) as far as the target takes them, the attributes before the permissions that
// may make the copy read-only, and a folder's only once it is filled; files that
// share one file under several names inside the item share one again. What was copied stays when it fails.
std::error_code copy(const std::filesystem::path &from, const std::filesystem::path &to, const Progress &progress);

} // namespace kestro::treecopy
