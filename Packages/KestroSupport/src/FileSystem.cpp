/*
 * Performs file work through POSIX calls and reports failures as error codes or empty optionals.
 * The central path is `replaceAtomically`: contents go to a temporary sibling, are synced and
 * closed, and only then renamed over the target, so readers see the old file or the new one.
 * Reading opens first and inspects the opened descriptor. Folder lookups accept only absolute
 * paths from the environment.
 */
#include "KestroSupport/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KestroSupport/UniqueFd.h"

namespace kestro {
namespace {

// errno must be read before another call can change it; in a `return` this runs before local
// descriptors are closed.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

std::optional<std::filesystem::path> absoluteEnvironmentPath(const char *name) {
    const char *value = std::getenv(name);
    // An unset, empty or relative value counts as missing; for "" the first character is the
    // terminator.
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

} // namespace

std::optional<std::filesystem::path> homeFolder() {
    if (auto home = absoluteEnvironmentPath("HOME")) {
        return home;
    }
    // `pw_dir` points into this buffer, so the path is built while the buffer lives. A zero return
    // with `found` null means the user has no entry.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

namespace {

std::optional<std::filesystem::path> makePrivateTemporaryFolder() {
    const auto base = absoluteEnvironmentPath("TMPDIR").value_or("/tmp");
    // mkdtemp fills in the X's within the string and creates the folder for the owner alone.
    std::string name = (base / "kestro-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(name);
}

std::error_code writeAll(int descriptor, std::string_view contents) {
    while (!contents.empty()) {
        // One write may take only part: after 4 of 10 bytes the view holds the last 6.
        const ssize_t written = ::write(descriptor, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Writes the contents into a fresh temporary file next to the target and returns its path.
std::error_code writeTemporarySibling(const std::filesystem::path &target, std::string_view contents,
                                      std::filesystem::path &temporary) {
    // For "/a/b.txt" this gives "/a/.b.txt.XXXXXX". A sibling is on the same file system, which
    // the later rename needs.
    std::string name = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    UniqueFd file(mkostemp(name.data(), O_CLOEXEC));
    if (!file.isOpen()) {
        return lastError();
    }
    // Set once the file exists, so a non-empty path tells the caller there is something to remove.
    temporary = name;
    if (auto error = writeAll(file.get(), contents)) {
        return error;
    }
    // Synced before the rename, or a crash could leave the target's name on incomplete data.
    if (fsync(file.get()) != 0) {
        return lastError();
    }
    // Closed here so that a failing close (a late write error) is reported.
    if (::close(file.release()) != 0) {
        return lastError();
    }
    return {};
}

} // namespace

FileSystem &FileSystem::standard() {
    static FileSystem instance;
    return instance;
}

std::optional<std::filesystem::path> FileSystem::userDataFolder() const {
    if (auto dataHome = absoluteEnvironmentPath("XDG_DATA_HOME")) {
        return dataHome;
    }
    if (auto home = homeFolder()) {
        return *home / ".local" / "share";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> FileSystem::privateTemporaryFolder() const {
    // Made once per process; a failure is remembered too and not retried.
    static const std::optional<std::filesystem::path> folder = makePrivateTemporaryFolder();
    return folder;
}

FileSystem::ItemKind FileSystem::kind(const std::filesystem::path &path) const {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        // Only a path reported as absent is `none`; with other errors, such as denied access,
        // something may exist, so it counts as present. A dangling link is `none`, because stat
        // follows links.
        return errno == ENOENT || errno == ENOTDIR ? ItemKind::none : ItemKind::other;
    }
    return S_ISDIR(status.st_mode) ? ItemKind::folder : ItemKind::other;
}

bool FileSystem::isTaken(const std::filesystem::path &path) const {
    struct stat status {};
    // lstat catches the dangling link, whose name is in use though `kind` finds nothing.
    return kind(path) != ItemKind::none || lstat(path.c_str(), &status) == 0;
}

std::error_code FileSystem::createFolders(const std::filesystem::path &path) const {
    std::filesystem::path partial;
    for (const auto &component : path) {
        if (component.empty()) {
            continue;
        }
        // "/a/b" is tried as "/", "/a", "/a/b". Folders made before a failure stay.
        partial /= component;
        if (mkdir(partial.c_str(), 0700) == 0) {
            continue;
        }
        // Creating first and accepting EEXIST lets another process make the same folder meanwhile.
        if (errno != EEXIST) {
            return lastError();
        }
        struct stat status {};
        if (stat(partial.c_str(), &status) != 0) {
            return lastError();
        }
        if (!S_ISDIR(status.st_mode)) {
            return std::make_error_code(std::errc::not_a_directory);
        }
    }
    return {};
}

bool FileSystem::isWritable(const std::filesystem::path &path) const {
    return access(path.c_str(), W_OK) == 0;
}

std::error_code FileSystem::readAccess(const std::filesystem::path &path) const {
    // Really opening the path tests the access; non-blocking so that a FIFO without a writer
    // cannot hang it.
    const UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return file.isOpen() ? std::error_code() : lastError();
}

std::error_code FileSystem::readFile(const std::filesystem::path &path, std::string &contents) const {
    // Not blocking while opening: a FIFO put in the file's place must not hang the reader.
    UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.isOpen()) {
        return lastError();
    }
    struct stat status {};
    // Checks the opened file itself, so a swap of the path afterwards changes nothing.
    if (fstat(file.get(), &status) != 0) {
        return lastError();
    }
    if (S_ISDIR(status.st_mode)) {
        return std::make_error_code(std::errc::is_a_directory);
    }
    if (!S_ISREG(status.st_mode)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    const int flags = fcntl(file.get(), F_GETFL);
    if (flags < 0 || fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return lastError();
    }
    // Collected apart, so `contents` is untouched unless the whole read succeeds.
    std::string buffer;
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        if (count == 0) {
            break;
        }
        buffer.append(chunk, static_cast<std::size_t>(count));
    }
    contents = std::move(buffer);
    return {};
}

std::error_code FileSystem::replaceAtomically(const std::filesystem::path &path, std::string_view contents) const {
    std::filesystem::path temporary;
    auto error = writeTemporarySibling(path, contents, temporary);
    if (!error && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = lastError();
    }
    if (error) {
        if (!temporary.empty()) {
            unlink(temporary.c_str());
        }
        return error;
    }
    // The new contents are in place; syncing the folder only makes the rename survive a power loss, so a failure
    // here does not turn the finished write into an error.
    const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    UniqueFd directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.isOpen()) {
        fsync(directory.get());
    }
    return {};
}

std::error_code FileSystem::renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to) const {
    // The kernel checks and renames in one step: an existing `to` gives EEXIST and stays as it
    // was.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        return lastError();
    }
    return {};
}

std::error_code FileSystem::hardLink(const std::filesystem::path &from, const std::filesystem::path &to) const {
    // Both names then refer to one file; an existing `to` is an error, and a link across file
    // systems fails.
    if (link(from.c_str(), to.c_str()) != 0) {
        return lastError();
    }
    return {};
}

} // namespace kestro
