#pragma once

#include <filesystem>
#include <memory>
#include <system_error>

namespace kestro {

// The desktop's Trash in the freedesktop layout: items on the home Trash's file system go there, items on another
// file system into the Trash at its top (".Trash/<uid>" where the administrator made one, else ".Trash-<uid>").
// Each trashed item gets an info file with its original path and the time, so the file manager can put it back.
class Trash {
public:
    // `homeTrash` is "$XDG_DATA_HOME/Trash"; it is made when first used.
    explicit Trash(std::filesystem::path homeTrash);

    // The Trash that replaced items go to; none until the program installs one, so tools and tests never reach the
    // user's Trash, and without one replaced items are removed.
    static void install(std::shared_ptr<const Trash> trash);
    static std::shared_ptr<const Trash> installed();

    // Moves `item` into the Trash, recorded as trashed from `originalPath` (the item may stand under another name
    // when it is trashed, as a replaced item set aside does). Fails when its file system has no usable Trash.
    std::error_code moveToTrash(const std::filesystem::path &item, const std::filesystem::path &originalPath) const;

    const std::filesystem::path &homeTrash() const { return homeTrash_; }

private:
    std::filesystem::path homeTrash_;
};

} // namespace kestro
