/*
 * Removes trees in two ways. `removeWhole` works by path, makes a second attempt after a failure
 * and reports nothing. `removeContents` and `removeItem` call each other to go down through open
 * descriptors, children before their folder, and hand the first error back up.
 */
#include "Safety/TreeRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "KestroSupport/UniqueFd.h"

namespace kestro::treeremoval {

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

} // namespace

void removeWhole(const std::filesystem::path &item) {
    std::error_code error;
    std::filesystem::remove_all(item, error);
    if (!error) {
        return;
    }
    // Permissions are touched only after a plain removal failed. The lambda receives itself as
    // `self` to recurse, and makes a folder writable before listing it, since both reading it and
    // removing its children need the owner's bits.
    const auto makeWritable = [](const auto &self, const std::filesystem::path &path) -> void {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            return;
        }
        ::chmod(path.c_str(), (status.st_mode & 07777) | S_IRWXU);
        std::error_code ignored;
        for (std::filesystem::directory_iterator child(path, ignored), end; !ignored && child != end;
             child.increment(ignored)) {
            self(self, child->path());
        }
    };
    makeWritable(makeWritable, item);
    std::filesystem::remove_all(item, error);
}

std::error_code namesIn(int folder, std::vector<std::string> &names) {
    // `closedir` also closes the descriptor it was given, so the stream gets a duplicate and the
    // caller's stays open. Duplicates share one read position, hence the rewind.
    const int reading = ::dup(folder);
    if (reading < 0) {
        return lastError();
    }
    const std::unique_ptr<DIR, int (*)(DIR *)> stream(::fdopendir(reading), &::closedir);
    if (!stream) {
        // Saved before `close`, which may change `errno`.
        const auto error = lastError();
        ::close(reading);
        return error;
    }
    ::rewinddir(stream.get());
    // `readdir` returns null both at the end and on failure; only `errno` tells them apart, so it
    // is cleared before each call.
    errno = 0;
    while (const dirent *item = ::readdir(stream.get())) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
        errno = 0;
    }
    return errno != 0 ? lastError() : std::error_code{};
}

std::error_code removeItem(int folder, const std::string &name) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? std::error_code{} : lastError();
    }
    if (S_ISDIR(status.st_mode)) {
        // If the folder was swapped for a link or a file after the check above, these flags make
        // the open fail.
        const UniqueFd child(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.isOpen()) {
            return lastError();
        }
        if (const auto error = removeContents(child.get())) {
            return error;
        }
    }
    // AT_REMOVEDIR takes only an empty folder, so the contents have to go first.
    if (::unlinkat(folder, name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
        return lastError();
    }
    return {};
}

std::error_code removeContents(int folder) {
    std::vector<std::string> names;
    if (const auto error = namesIn(folder, names)) {
        return error;
    }
    for (const auto &name : names) {
        if (const auto error = removeItem(folder, name)) {
            return error;
        }
    }
    return {};
}

} // namespace kestro::treeremoval
