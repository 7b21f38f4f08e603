#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "KestroCore/ArchiveEntry.h"

namespace kestro {

// What an extraction by the 7-Zip tool may leave in its staging folder: each listed entry at the place its path
// gives it, of the kind and size the listing shows, below the folders leading to it. The tool decodes hostile input
// and writes where it likes within the folder, so what it leaves is held to the listing, and every item kept gets
// the permissions and date the program gives, never the tool's.
class ListedStaging {
public:
    using Components = std::vector<std::string>;

    // Entries whose paths are unsafe have no place and are left out. A single compressed stream's listing states no
    // size for its one member (`sizesStated` false): that member is whatever size it decodes to.
    explicit ListedStaging(const std::vector<ArchiveEntry> &entries, bool sizesStated = true);

    // Removes every item below `root` (its `marker` at the top left alone) that stands otherwise than listed: not
    // listed, of another kind, a file of another size or with more than one name. A listed link's place may hold
    // the empty file a tool that may not make links leaves; it is removed too, but counts as nothing. Each file kept
    // gets its entry's permissions and date, each folder the permissions the program gives folders (no set-id or
    // sticky bit, the umask applied). Returns how many items stood otherwise; throws `std::system_error` when one
    // cannot be removed or a folder not read.
    std::int64_t hold(const std::filesystem::path &root, std::string_view marker) const;

private:
    struct Listed {
        bool folder = false;
        bool link = false;
        // Each listed file's size, with the permissions and date of the last entry of that size.
        struct File {
            std::optional<std::uint16_t> permissions;
            std::optional<std::chrono::system_clock::time_point> modifiedAt;
        };
        std::map<std::int64_t, File> files;
    };

    // Whether the item `name` of `folder` is kept, its metadata given.
    bool keep(int folder, const std::string &name, const Listed &listed, const struct stat &status) const;

    std::map<Components, Listed> listed_;
    bool sizesStated_;
    mode_t umask_;
};

} // namespace kestro
