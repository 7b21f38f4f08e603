#pragma once

#include <filesystem>
#include <functional>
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

    // How a whole tree is removed once its folders are writable again: `std::filesystem::remove_all` unless a test
    // put in one that refuses as the file system refuses a user who is not root. Returns the previous one.
    using TreeRemover = std::function<void(const std::filesystem::path &)>;
    static TreeRemover replaceTreeRemover(TreeRemover remover);
};

} // namespace kestro
