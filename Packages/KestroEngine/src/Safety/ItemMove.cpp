#include "ItemMove.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "KestroEngine/Staging.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/Uuid.h"

namespace kestro::itemmove {

namespace fs = std::filesystem;

namespace {

fs::path hiddenSibling(const fs::path &path) {
    return path.parent_path() / (std::string(Staging::prefix) + Uuid::random().text());
}

void setModeAndTime(const fs::path &item, const struct stat &original) {
    if (!S_ISLNK(original.st_mode)) {
        ::chmod(item.c_str(), original.st_mode & 07777);
    }
    const struct timespec times[2] = {original.st_atim, original.st_mtim};
    ::utimensat(AT_FDCWD, item.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Gives every item of the copy its original's permissions and dates, which a plain copy leaves to the umask and the
// clock. Folders last, as filling a folder changes its date. A value that cannot be set is not worth failing the
// move for.
void keepModesAndTimes(const fs::path &from, const fs::path &copy) {
    struct stat original {};
    if (::lstat(from.c_str(), &original) != 0) {
        return;
    }
    if (S_ISDIR(original.st_mode)) {
        std::error_code error;
        for (fs::directory_iterator item(from, error), end; !error && item != end; item.increment(error)) {
            keepModesAndTimes(item->path(), copy / item->path().filename());
        }
    }
    setModeAndTime(copy, original);
}

// The hidden name is the program's own, so it is logged as it is: with it a person finds the old item beside the
// user's one, which appears only as its file token.
void logKeptAside(std::string_view what, const fs::path &item, const fs::path &aside, const std::error_code &error) {
    Log::file().error(std::string(what) + "; " + Log::fileToken(item.filename().string()) + " is kept beside it as " +
                          aside.filename().string(),
                      loggedError(error));
}

std::error_code copyThenRemove(const fs::path &from, const fs::path &to, const FileSystem &fileSystem) {
    const fs::path copy = hiddenSibling(to);
    std::error_code error;
    fs::copy(from, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error) {
        keepModesAndTimes(from, copy);
        error = fileSystem.renameNoReplace(copy, to);
    }
    std::error_code ignored;
    if (error) {
        fs::remove_all(copy, ignored);
        return error;
    }
    fs::remove_all(from, ignored);
    return {};
}

} // namespace

std::error_code moveNoReplace(const fs::path &from, const fs::path &to, const FileSystem &fileSystem) {
    const std::error_code error = fileSystem.renameNoReplace(from, to);
    if (error == std::errc::cross_device_link) {
        return copyThenRemove(from, to, fileSystem);
    }
    return error;
}

void replace(const fs::path &from, const fs::path &to, const FileSystem &fileSystem) {
    const fs::path aside = hiddenSibling(to);
    const std::error_code asideError = fileSystem.renameNoReplace(to, aside);
    if (asideError && asideError != std::errc::no_such_file_or_directory) {
        throw fs::filesystem_error("Cannot set the replaced item aside", to, aside, asideError);
    }
    const bool setAside = !asideError;
    if (const auto error = moveNoReplace(from, to, fileSystem)) {
        if (setAside) {
            if (const auto restoreError = fileSystem.renameNoReplace(aside, to)) {
                logKeptAside("Replaced item could not be put back", to, aside, restoreError);
            }
        }
        throw fs::filesystem_error("Cannot move the replacement into place", from, to, error);
    }
    if (setAside) {
        std::error_code removeError;
        fs::remove_all(aside, removeError);
        if (removeError) {
            logKeptAside("Replaced item could not be removed", to, aside, removeError);
        }
    }
}

} // namespace kestro::itemmove
