/*
 * Creates, checks, locks and removes private file trees on disk. Types are read with
 * `symlink_status`, which reports a link itself rather than its target. `makeReadOnly` and
 * `remove` are a pair: the folders the first locks are unlocked by the second before it deletes
 * them.
 */
#include "Features/Browser/ScratchFiles.h"

#include <system_error>
#include <utility>

namespace kestro {

namespace fs = std::filesystem;

namespace {

constexpr fs::perms readOnlyFile = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms readOnlyFolder =
    readOnlyFile | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

void removeAll(const fs::path &tree) {
    std::error_code error;
    fs::remove_all(tree, error);
}

ScratchFiles::TreeRemover &treeRemover() {
    static ScratchFiles::TreeRemover remover = &removeAll;
    return remover;
}

bool isLink(const fs::path &item) {
    std::error_code error;
    return fs::symlink_status(item, error).type() == fs::file_type::symlink;
}

} // namespace

bool ScratchFiles::createPrivateFolder(const fs::path &folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    // An existing link to a folder passes `create_directories`, so it is refused here, before
    // `permissions` would follow it and change its target.
    if (error || isLink(folder)) {
        return false;
    }
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    return !error;
}

std::optional<fs::path> ScratchFiles::itemInside(const fs::path &folder, std::string_view relative) {
    const fs::path inside = fs::path(relative).lexically_normal();
    // After normalising, `a/../b` is `b` and passes, while `a/../../b` is `../b` and is refused,
    // as is an absolute path, which would replace `folder` when appended.
    if (inside.empty() || inside.is_absolute() || *inside.begin() == "..") {
        return std::nullopt;
    }
    fs::path item = folder;
    for (const fs::path &component : inside) {
        item /= component;
        // Each part is tested as the path grows, since a test of the last part alone would miss a
        // link in the middle.
        if (isLink(item)) {
            return std::nullopt;
        }
    }
    std::error_code error;
    return fs::exists(fs::symlink_status(item, error)) ? std::optional(item) : std::nullopt;
}

bool ScratchFiles::makeReadOnly(const fs::path &item) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(item, error);
    if (error || status.type() == fs::file_type::symlink) {
        return false;
    }
    if (status.type() == fs::file_type::directory) {
        // Children first: a folder without write cannot have its entries changed afterwards.
        for (const fs::directory_entry &child : fs::directory_iterator(item, error)) {
            // The first failure ends the walk; what was changed before it stays read-only.
            if (!makeReadOnly(child.path())) {
                return false;
            }
        }
        if (error) {
            return false;
        }
        fs::permissions(item, readOnlyFolder, fs::perm_options::replace, error);
        return !error;
    }
    fs::permissions(item, readOnlyFile, fs::perm_options::replace, error);
    return !error;
}

void ScratchFiles::remove(const fs::path &folder) {
    std::error_code error;
    if (fs::symlink_status(folder, error).type() != fs::file_type::directory) {
        fs::remove(folder, error);
        return;
    }
    // A read-only folder cannot lose its entries, so owner write goes back on first, from the top down.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    // The iterator enters a folder only when it is incremented, so a subfolder gets its rights
    // back before its entries are read.
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        if (walk->symlink_status(error).type() == fs::file_type::directory) {
            fs::permissions(walk->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
        // A failure on one item must not end the walk; the loop condition then sees just the
        // errors of `increment`.
        error.clear();
    }
    treeRemover()(folder);
}

ScratchFiles::TreeRemover ScratchFiles::replaceTreeRemover(TreeRemover remover) {
    // An empty remover brings the default back, so there is a function to call afterwards.
    return std::exchange(treeRemover(), remover ? std::move(remover) : TreeRemover(&removeAll));
}

} // namespace kestro
