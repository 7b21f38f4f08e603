#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

namespace kestro::treecopy {

// Told of the bytes copied so far; false stops the copy (ECANCELED).
using Progress = std::function<bool(std::int64_t copiedBytes)>;

// The bytes a copy of the item takes: its regular files, a file with several names inside it counted once.
std::int64_t sizeOf(const std::filesystem::path &item);

// Copies the item at `from` to the new path `to`, never following a link: folders with everything in them, links as
// links, files byte for byte, FIFOs made again. Each copy gets its original's permissions, dates and extended
// attributes (access lists among them) as far as the target takes them, a folder only once it is filled; files that
// share one file under several names inside the item share one again. What was copied stays when it fails.
std::error_code copy(const std::filesystem::path &from, const std::filesystem::path &to, const Progress &progress);

} // namespace kestro::treecopy
