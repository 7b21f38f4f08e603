#pragma once

#include <filesystem>
#include <system_error>

#include "Features/Browser/ScratchFiles.h"

namespace kestro::testing {

// While it lives, scratch trees are removed as the file system removes them for a user who is not root: nothing
// goes while a folder of the tree lacks owner write. Tests run as root, who may remove anything.
class NonRootRemoval {
public:
    NonRootRemoval() : previous_(ScratchFiles::replaceTreeRemover(&removeAsUser)) {}
    ~NonRootRemoval() { ScratchFiles::replaceTreeRemover(previous_); }
    NonRootRemoval(const NonRootRemoval &) = delete;
    NonRootRemoval &operator=(const NonRootRemoval &) = delete;

private:
    static bool isWritableFolder(const std::filesystem::path &folder) {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(folder, error);
        return status.type() != std::filesystem::file_type::directory ||
               (status.permissions() & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
    }

    static void removeAsUser(const std::filesystem::path &tree) {
        std::error_code error;
        if (!isWritableFolder(tree)) {
            return;
        }
        for (std::filesystem::recursive_directory_iterator walk(tree, error), end; !error && walk != end;
             walk.increment(error)) {
            if (!isWritableFolder(walk->path())) {
                return;
            }
        }
        std::filesystem::remove_all(tree, error);
    }

    ScratchFiles::TreeRemover previous_;
};

} // namespace kestro::testing
