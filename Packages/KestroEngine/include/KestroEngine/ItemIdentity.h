#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestro {

// Which item stands at a name, whatever it holds: its device and inode. A move keeps it, a copy does not, so two
// items with the same bytes are still told apart.
struct ItemIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const ItemIdentity &) const = default;

    // The item at `path` itself (a link, not what it points to); none when nothing stands there.
    static std::optional<ItemIdentity> at(const std::filesystem::path &path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            return std::nullopt;
        }
        return ItemIdentity{status.st_dev, status.st_ino};
    }
};

} // namespace kestro
