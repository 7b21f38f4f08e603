#include "ItemMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "KestroEngine/Staging.h"
#include "KestroEngine/StagingLedger.h"
#include "KestroEngine/Trash.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/Uuid.h"

namespace kestro::itemmove {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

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

// A hidden copy beside the target is recorded before it is made, so that a crash leaves nothing behind for good.
void record(const fs::path &hidden) {
    if (const auto ledger = StagingLedger::installed()) {
        ledger->record(Url::fileUrl(hidden.string(), true));
    }
}

void strike(const fs::path &hidden) {
    if (const auto ledger = StagingLedger::installed()) {
        ledger->strike(Url::fileUrl(hidden.string(), true));
    }
}

std::error_code copyThenRemove(const fs::path &from, const fs::path &to, const FileSystem &fileSystem) {
    const fs::path copy = hiddenSibling(to);
    record(copy);
    std::error_code error;
    fs::copy(from, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error) {
        keepModesAndTimes(from, copy);
        error = fileSystem.renameNoReplace(copy, to);
    }
    std::error_code ignored;
    if (error) {
        fs::remove_all(copy, ignored);
        strike(copy);
        return error;
    }
    strike(copy);
    fs::remove_all(from, ignored);
    return {};
}

// The no-replace move for file systems without the flag. A file gets a second name at the target (linking never
// replaces) and loses its first; a folder claims the target with an empty folder of its own, which a plain rename
// may then replace, and a name taken meanwhile makes that rename fail.
std::error_code moveByClaim(const fs::path &from, const fs::path &to) {
    struct stat status {};
    if (::lstat(from.c_str(), &status) != 0) {
        return lastError();
    }
    if (!S_ISDIR(status.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0) {
            return lastError();
        }
        if (::unlink(from.c_str()) != 0) {
            const std::error_code error = lastError();
            ::unlink(to.c_str());
            return error;
        }
        return {};
    }
    if (::mkdir(to.c_str(), 0700) != 0) {
        return lastError();
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const std::error_code error = lastError();
        ::rmdir(to.c_str());
        return error;
    }
    return {};
}

// Sets the item at `path` aside under a recorded hidden name; none when nothing stands there.
std::optional<fs::path> setAside(const fs::path &path, const FileSystem &fileSystem) {
    const fs::path aside = hiddenSibling(path);
    if (const auto ledger = StagingLedger::installed()) {
        ledger->recordAside(Url::fileUrl(aside.string()), Url::fileUrl(path.string()));
    }
    const std::error_code error = fileSystem.renameNoReplace(path, aside);
    if (!error) {
        return aside;
    }
    strike(aside);
    if (error == std::errc::no_such_file_or_directory) {
        return std::nullopt;
    }
    throw fs::filesystem_error("Cannot set the replaced item aside", path, aside, error);
}

void putBack(const fs::path &aside, const fs::path &original, const FileSystem &fileSystem) {
    if (const auto error = fileSystem.renameNoReplace(aside, original)) {
        logKeptAside("Replaced item could not be put back", original, aside, error);
        return;
    }
    strike(aside);
}

// The replaced item goes to the Trash under its own name; where there is no Trash it is removed.
void discard(const fs::path &aside, const fs::path &original) {
    std::error_code error;
    const auto trash = Trash::installed();
    if (trash) {
        error = trash->moveToTrash(aside, original);
        if (error) {
            Log::file().error("Replaced item not moved to the Trash, removing it: " +
                                  Log::fileToken(original.filename().string()),
                              loggedError(error));
        }
    }
    if (!trash || error) {
        fs::remove_all(aside, error);
        if (error) {
            logKeptAside("Replaced item could not be removed", original, aside, error);
            return;
        }
    }
    strike(aside);
}

} // namespace

std::error_code moveNoReplace(const fs::path &from, const fs::path &to, const FileSystem &fileSystem) {
    const std::error_code error = fileSystem.renameNoReplace(from, to);
    if (error == std::errc::cross_device_link) {
        return copyThenRemove(from, to, fileSystem);
    }
    if (error == std::errc::invalid_argument || error == std::errc::function_not_supported) {
        return moveByClaim(from, to);
    }
    return error;
}

void replace(const fs::path &from, const fs::path &to, const FileSystem &fileSystem) {
    moveSet({{from, to}}, {to}, fileSystem);
}

void moveSet(const std::vector<Placement> &placements, const std::vector<fs::path> &replaced,
             const FileSystem &fileSystem) {
    std::vector<std::pair<fs::path, fs::path>> asides;
    const auto restore = [&] {
        for (auto aside = asides.rbegin(); aside != asides.rend(); ++aside) {
            putBack(aside->first, aside->second, fileSystem);
        }
    };
    try {
        for (const auto &path : replaced) {
            if (auto aside = setAside(path, fileSystem)) {
                asides.emplace_back(std::move(*aside), path);
            }
        }
    } catch (...) {
        restore();
        throw;
    }
    for (std::size_t index = 0; index < placements.size(); ++index) {
        const auto &placement = placements[index];
        if (const auto error = moveNoReplace(placement.from, placement.to, fileSystem)) {
            for (std::size_t moved = index; moved-- > 0;) {
                if (const auto backError = moveNoReplace(placements[moved].to, placements[moved].from, fileSystem)) {
                    Log::file().error("New item not taken out again after a failed move: " +
                                          Log::fileToken(placements[moved].to.filename().string()),
                                      loggedError(backError));
                }
            }
            restore();
            throw fs::filesystem_error("Cannot move the replacement into place", placement.from, placement.to, error);
        }
    }
    for (const auto &[aside, original] : asides) {
        discard(aside, original);
    }
}

} // namespace kestro::itemmove
