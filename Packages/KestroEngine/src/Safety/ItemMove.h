#pragma once

#include <filesystem>
#include <system_error>

#include "KestroSupport/FileSystem.h"

namespace kestro::itemmove {

// Moves a file, link or folder to `to` without ever replacing what stands there: a taken target fails with EEXIST
// or ENOTEMPTY. Across file systems the item is copied (links as links) under a hidden name beside the target,
// renamed into place without replacing, and only then removed at its origin.
std::error_code moveNoReplace(const std::filesystem::path &from, const std::filesystem::path &to,
                              const FileSystem &fileSystem);

// Replaces what stands at `to` by the item at `from` in explicit steps: the old item is set aside under a hidden
// name, the new one moved in without replacing, and the old one removed, or put back when the move failed.
// Throws `std::filesystem::filesystem_error`.
void replace(const std::filesystem::path &from, const std::filesystem::path &to, const FileSystem &fileSystem);

} // namespace kestro::itemmove
