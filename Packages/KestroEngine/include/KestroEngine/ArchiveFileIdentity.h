#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kestro {

// One state of a file as the file system tells it without reading it: the same file (device and inode) with the
// same size, modification time and change time. A file replaced at its path, written to, touched or rewritten in
// place with its times put back has another identity.
struct ArchiveFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    bool operator==(const ArchiveFileIdentity &) const = default;

    // The identity of the file at `path` now, through links; none when it cannot be read.
    static std::optional<ArchiveFileIdentity> of(const std::string &path) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            return std::nullopt;
        }
        return ArchiveFileIdentity{.device = status.st_dev,
                                   .inode = status.st_ino,
                                   .size = status.st_size,
                                   .modifiedSeconds = status.st_mtim.tv_sec,
                                   .modifiedNanoseconds = status.st_mtim.tv_nsec,
                                   .changedSeconds = status.st_ctim.tv_sec,
                                   .changedNanoseconds = status.st_ctim.tv_nsec};
    }
};

} // namespace kestro
