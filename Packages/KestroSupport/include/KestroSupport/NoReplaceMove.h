#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

#include "KestroSupport/FileSystem.h"

namespace kestro {

// Told of what a fallback of `moveNoReplace` makes at the target while the source still stands (an empty folder
// claiming the name, or a file being copied into place), so that a crash in between can be undone later.
class MoveClaims {
public:
    virtual ~MoveClaims() = default;
    // Called before anything is made at `target`; what it returns (when set) is called once the move has finished
    // or taken back what it made.
    virtual std::function<void()> claiming(const std::filesystem::path &target,
                                           const std::filesystem::path &source) const = 0;
};

// Moves a file, link or folder to `to` on the same file system without ever replacing what stands there: a taken
// target fails with EEXIST or ENOTEMPTY, another file system with EXDEV. Where the file system refuses the
// no-replace rename (NFS and many FUSE mounts answer EINVAL or ENOSYS), a file or link gets a second name at the
// target and loses its first, and a folder first claims the name with an empty folder of its own; where hard links
// are refused too, a file is copied into a new file that only this move can have made (O_EXCL) and then removed at
// its origin, and a link is made again at the target.
std::error_code moveNoReplace(const std::filesystem::path &from, const std::filesystem::path &to,
                              const FileSystem &fileSystem, const MoveClaims *claims = nullptr);

} // namespace kestro
