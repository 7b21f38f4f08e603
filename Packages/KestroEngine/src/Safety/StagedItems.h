#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// What an extraction placed in its staging folder: each item with the kind it was given, and each regular file with
// its identity, size and permissions as the engine accepted them. A worker may write into the staging folder while
// it runs; once every worker has ended, whatever stands there otherwise is its own doing and is removed before
// anything is committed. Shared by the passes that write into one staging folder at the same time.
class StagedItems {
public:
    using Components = std::vector<std::string>;

    // A folder, and the folders leading to it.
    void recordFolder(const Components &components);
    // The folders leading to an item that is to be placed: they stand even when the item then fails.
    void recordParentsOf(const Components &components);
    void recordLink(const Components &components);
    // A regular file as `status` shows it, and the folders leading to it.
    void recordFile(const Components &components, const struct stat &status);

    // Removes every item below `root` (its `marker` at the top left alone) that stands otherwise than recorded: not
    // recorded, of another kind, a file replaced, resized, given another name or other permissions, a folder with a
    // set-id or sticky bit. Returns how many it removed; throws `std::system_error` when one cannot be removed or a
    // folder not read.
    std::int64_t removeUnrecorded(const std::filesystem::path &root, std::string_view marker) const;

private:
    struct Item {
        mode_t kind = 0;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        mode_t permissions = 0;
    };

    void recordParents(const Components &components);
    bool standsAsRecorded(const Components &components, const struct stat &status) const;

    mutable std::mutex lock_;
    std::map<Components, Item> items_;
};

} // namespace kestro
