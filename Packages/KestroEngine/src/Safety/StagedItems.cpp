/*
 * Keeps a map from the path of a placed item to the kind, identity, size and permissions it was
 * placed with, and later clears a staging folder of whatever differs from it. The record methods
 * take the lock, enter the parent folders and then the item, if there is one, so a later record of
 * the same path replaces the earlier one. removeUnrecorded holds the same lock for its whole walk
 * and lets standsAsRecorded decide on what the walk shows it.
 */
#include "StagedItems.h"

#include "StagingWalk.h"

namespace kestro {

namespace {

constexpr mode_t setIdAndSticky = S_ISUID | S_ISGID | S_ISVTX;

} // namespace

// The caller holds the lock. For a/b/c this enters a and a/b but not the item itself; comparing
// index + 1 keeps an empty path from wrapping below zero.
void StagedItems::recordParents(const Components &components) {
    Components folder;
    for (std::size_t index = 0; index + 1 < components.size(); ++index) {
        folder.push_back(components[index]);
        items_[folder] = Item{.kind = S_IFDIR};
    }
}

void StagedItems::recordParentsOf(const Components &components) {
    const std::lock_guard guard(lock_);
    recordParents(components);
}

void StagedItems::recordFolder(const Components &components) {
    const std::lock_guard guard(lock_);
    recordParents(components);
    items_[components] = Item{.kind = S_IFDIR};
}

void StagedItems::recordLink(const Components &components) {
    const std::lock_guard guard(lock_);
    recordParents(components);
    items_[components] = Item{.kind = S_IFLNK};
}

void StagedItems::recordFile(const Components &components, const struct stat &status) {
    const std::lock_guard guard(lock_);
    recordParents(components);
    items_[components] = Item{.kind = S_IFREG,
                              .device = status.st_dev,
                              .inode = status.st_ino,
                              .size = status.st_size,
                              .permissions = static_cast<mode_t>(status.st_mode & 07777)};
}

// Takes no lock itself: removeUnrecorded already holds the mutex, which is not recursive.
bool StagedItems::standsAsRecorded(const Components &components, const struct stat &status) const {
    const auto found = items_.find(components);
    if (found == items_.end() || found->second.kind != (status.st_mode & S_IFMT)) {
        return false;
    }
    const Item &item = found->second;
    switch (item.kind) {
    case S_IFDIR:
        return (status.st_mode & setIdAndSticky) == 0;
    case S_IFREG:
        return status.st_dev == item.device && status.st_ino == item.inode && status.st_size == item.size &&
               status.st_nlink == 1 && (status.st_mode & 07777) == item.permissions;
    // A link is compared by kind alone, as recordLink keeps nothing else about it.
    default:
        return true;
    }
}

std::int64_t StagedItems::removeUnrecorded(const std::filesystem::path &root, std::string_view marker) const {
    const std::lock_guard guard(lock_);
    return stagingwalk::hold(root, marker,
                             [this](int, const std::string &, const Components &path, const struct stat &status) {
                                 return standsAsRecorded(path, status) ? stagingwalk::Verdict::keep
                                                                       : stagingwalk::Verdict::remove;
                             });
}

} // namespace kestro
