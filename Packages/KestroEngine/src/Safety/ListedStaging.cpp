/*
 * Holds a staging folder to an archive's listing. The constructor turns the entries into a map
 * from each place to what may stand there, and `hold` looks up every item the staging walk shows
 * it. An item without a place is removed; one with a place goes to `keep`, which judges its kind,
 * link count and size and then sets the metadata through a descriptor. The map does not change
 * after construction.
 */
#include "ListedStaging.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <variant>

#include "KestroCore/PathSafety.h"
#include "KestroSupport/UniqueFd.h"
#include "PlacedFileMetadata.h"
#include "StagingWalk.h"

namespace kestro {

namespace {

constexpr int stagedFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::optional<std::chrono::system_clock::time_point> modifiedAtOf(const ArchiveEntry &entry) {
    if (!entry.modifiedAt) {
        return std::nullopt;
    }
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(*entry.modifiedAt);
}

// Device and inode together name one file, so a name that was swapped between the walk's stat and
// the open is noticed.
bool isSameItem(const struct stat &seen, const struct stat &opened) {
    return seen.st_dev == opened.st_dev && seen.st_ino == opened.st_ino;
}

} // namespace

ListedStaging::ListedStaging(const std::vector<ArchiveEntry> &entries, bool sizesStated)
    : sizesStated_(sizesStated), umask_(placedfile::currentUmask()) {
    for (const auto &entry : entries) {
        const auto sanitized = PathSafety::sanitize(entry.path);
        const auto *components = std::get_if<PathSafety::Components>(&sanitized);
        if (components == nullptr || components->empty()) {
            continue;
        }
        Components place;
        // Leading folders get a place even when the listing has no entry for them: "a/b/c.txt"
        // alone lists "a" and "a/b" as folders.
        for (std::size_t index = 0; index + 1 < components->size(); ++index) {
            place.push_back((*components)[index]);
            listed_[place].folder = true;
        }
        // Entries that share a path gather in one `Listed`, so a place may accept a folder as well
        // as files of several sizes.
        Listed &listed = listed_[*components];
        if (entry.isDirectory) {
            listed.folder = true;
        } else if (entry.isSymbolicLink) {
            listed.link = true;
        } else {
            listed.files[entry.size] = {entry.permissions, modifiedAtOf(entry)};
        }
    }
}

std::int64_t ListedStaging::hold(const std::filesystem::path &root, std::string_view marker) const {
    using stagingwalk::Verdict;
    return stagingwalk::hold(
        root, marker, [this](int folder, const std::string &name, const Components &path, const struct stat &status) {
            const auto found = listed_.find(path);
            if (found == listed_.end()) {
                return Verdict::remove;
            }
            if (keep(folder, name, found->second, status)) {
                return Verdict::keep;
            }
            // The empty file a tool that may not make links leaves in a listed link's place.
            const bool refusedLink =
                found->second.link && S_ISREG(status.st_mode) && status.st_size == 0 && status.st_nlink == 1;
            // Reached only once `keep` has refused the item: where an empty file is listed at the
            // same path as the link, it is normally kept as that file.
            return refusedLink ? Verdict::removeUncounted : Verdict::remove;
        });
}

bool ListedStaging::keep(int folder, const std::string &name, const Listed &listed, const struct stat &status) const {
    if (S_ISDIR(status.st_mode) && listed.folder) {
        // With a umask of 022 the folder ends at 0755. If it cannot be opened, is another folder
        // by now or refuses the mode, it is not kept.
        const UniqueFd opened(::openat(folder, name.c_str(), stagedFolderFlags));
        struct stat held {};
        return opened.isOpen() && ::fstat(opened.get(), &held) == 0 && isSameItem(status, held) &&
               ::fchmod(opened.get(), 0777 & ~umask_) == 0;
    }
    // Symbolic links end here even where one is listed. A file with a second name is refused
    // because a change of its metadata would show under the other name too.
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1) {
        return false;
    }
    auto file = listed.files.find(status.st_size);
    // Without stated sizes, a place listed with one file accepts a file of any size. Two listed
    // sizes would leave open whose metadata applies, so then only an exact match counts.
    if (file == listed.files.end() && !sizesStated_ && listed.files.size() == 1) {
        file = listed.files.begin();
    }
    if (file == listed.files.end()) {
        return false;
    }
    // The metadata is set on the very file that was judged: opened without following a link or waiting on a pipe,
    // and seen to be the same single-named file of the same size.
    const UniqueFd opened(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    // An entry without permissions passes 0, which becomes 0666 and, under a umask of 022, 0644.
    if (!opened.isOpen() || ::fstat(opened.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
        !isSameItem(status, held) || held.st_nlink != 1 || held.st_size != status.st_size ||
        ::fchmod(opened.get(), placedfile::permissions(file->second.permissions.value_or(0)) & ~umask_) != 0) {
        return false;
    }
    placedfile::setModified(opened.get(), file->second.modifiedAt);
    return true;
}

} // namespace kestro
