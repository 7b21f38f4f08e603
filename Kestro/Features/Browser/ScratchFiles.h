#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestro {

// The file-system steps around the browser's private copies: folders only the user can read, copies nobody can
// change, and removal of read-only trees. None of them follows a symbolic link.
class ScratchFiles {
public:
    ScratchFiles() = delete;

    // Creates the folder and any missing parents; the folder itself is made private (0700).
    static bool createPrivateFolder(const std::filesystem::path &folder);
    // The item at `relative` below `folder` when it exists, stays inside the folder and no part of it below the
    // folder is a link.
    static std::optional<std::filesystem::path> itemInside(const std::filesystem::path &folder,
                                                           std::string_view relative);
    // Files 0444, folders 0555, everything below a folder included; false when the tree holds a link, or when a
    // mode could not be set.
    static bool makeReadOnly(const std::filesystem::path &item);
    // Gives owner write back to every folder of the tree, then removes it; failures are ignored.
    static void remove(const std::filesystem::path &folder);
};

} // namespace kestro
