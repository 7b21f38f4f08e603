#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

#include "KestroSupport/FileSystem.h"

namespace kestro::itemmove {

// Moves a file, link or folder to `to` without ever replacing what stands there: a taken target fails with EEXIST
// or ENOTEMPTY. Where the file system refuses the no-replace rename (NFS and many FUSE mounts answer EINVAL or
// ENOSYS), a file is hard-linked to the target and unlinked at its origin, and a folder first claims the name with
// an empty folder of its own. Across file systems the item is copied (links as links) under a hidden name beside
// the target, moved into place without replacing, and only then removed at its origin.
std::error_code moveNoReplace(const std::filesystem::path &from, const std::filesystem::path &to,
                              const FileSystem &fileSystem);

// Replaces what stands at `to` by the item at `from` in explicit steps: the old item is set aside under a hidden,
// recorded name, the new one moved in without replacing, and the old one moved to the Trash (removed where there is
// none), or put back when the move failed. Throws `std::filesystem::filesystem_error`.
void replace(const std::filesystem::path &from, const std::filesystem::path &to, const FileSystem &fileSystem);

struct Placement {
    std::filesystem::path from;
    std::filesystem::path to;
};

// Moves a set of items in as one (the parts of a volume set): the items at `replaced` (existing targets and the
// old set's further parts) are set aside first, then every new item is moved in without replacing. When a move
// fails, the items already moved are taken out again and the old ones put back before the error is thrown; only
// once the whole set stands do the old items go to the Trash. Throws `std::filesystem::filesystem_error`.
void moveSet(const std::vector<Placement> &placements, const std::vector<std::filesystem::path> &replaced,
             const FileSystem &fileSystem);

} // namespace kestro::itemmove
