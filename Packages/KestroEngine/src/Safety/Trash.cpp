#include "KestroEngine/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "KestroSupport/UniqueFd.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

std::atomic<std::shared_ptr<const Trash>> &installedTrash() {
    static std::atomic<std::shared_ptr<const Trash>> trash;
    return trash;
}

std::error_code trashErrno() {
    return {errno, std::generic_category()};
}

std::optional<dev_t> deviceOf(const fs::path &path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status.st_dev;
}

// A Trash folder of ours: a real folder (never a link) that the user owns.
bool isOwnFolder(const fs::path &path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid();
}

std::error_code makeOwnFolder(const fs::path &path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return trashErrno();
    }
    return isOwnFolder(path) ? std::error_code() : std::make_error_code(std::errc::permission_denied);
}

// The topmost folder of the item's file system.
fs::path topOfFileSystem(const fs::path &item) {
    const auto device = deviceOf(item);
    fs::path top = item;
    while (top.has_parent_path() && top.parent_path() != top && deviceOf(top.parent_path()) == device) {
        top = top.parent_path();
    }
    return top;
}

// The Trash for an item on another file system than the home Trash, with the folder that its info paths are
// relative to.
std::optional<std::pair<fs::path, fs::path>> topTrash(const fs::path &item) {
    const fs::path top = topOfFileSystem(item);
    const std::string uid = std::to_string(::getuid());
    struct stat shared {};
    const fs::path sharedTrash = top / ".Trash";
    if (::lstat(sharedTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) != 0 &&
        !makeOwnFolder(sharedTrash / uid)) {
        return std::pair{sharedTrash / uid, top};
    }
    if (!makeOwnFolder(top / (".Trash-" + uid))) {
        return std::pair{top / (".Trash-" + uid), top};
    }
    return std::nullopt;
}

// The info file's path: percent-encoded bytes, slashes and unreserved characters kept.
std::string encodedPath(const std::string &path) {
    static constexpr std::string_view kept = "-_.!~*'()/";
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : path) {
        if (std::isalnum(c) != 0 || kept.find(static_cast<char>(c)) != std::string_view::npos) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += digits[c >> 4];
            encoded += digits[c & 0xF];
        }
    }
    return encoded;
}

std::string localTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// "name", then "name.2", "name.3" …: the first name whose info file this process could create.
std::error_code claimName(const fs::path &infoFolder, const std::string &name, const std::string &info,
                          std::string &claimed) {
    for (int number = 1;; ++number) {
        claimed = number == 1 ? name : name + "." + std::to_string(number);
        const fs::path infoFile = infoFolder / (claimed + ".trashinfo");
        UniqueFd file(::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!file.isOpen()) {
            if (errno == EEXIST) {
                continue;
            }
            return trashErrno();
        }
        if (::write(file.get(), info.data(), info.size()) != static_cast<ssize_t>(info.size())) {
            const std::error_code error = trashErrno();
            ::unlink(infoFile.c_str());
            return error ? error : std::make_error_code(std::errc::io_error);
        }
        return {};
    }
}

} // namespace

Trash::Trash(fs::path homeTrash) : homeTrash_(std::move(homeTrash)) {}

void Trash::install(std::shared_ptr<const Trash> trash) {
    installedTrash().store(std::move(trash));
}

std::shared_ptr<const Trash> Trash::installed() {
    return installedTrash().load();
}

std::error_code Trash::moveToTrash(const fs::path &item, const fs::path &originalPath) const {
    const auto device = deviceOf(item);
    if (!device) {
        return trashErrno();
    }
    fs::path trash = homeTrash_;
    fs::path relativeTo;
    std::error_code error;
    fs::create_directories(homeTrash_.parent_path(), error);
    if (makeOwnFolder(homeTrash_) || deviceOf(homeTrash_) != device) {
        const auto top = topTrash(item);
        if (!top) {
            return std::make_error_code(std::errc::operation_not_supported);
        }
        std::tie(trash, relativeTo) = *top;
    }
    if (const auto folderError = makeOwnFolder(trash / "files")) {
        return folderError;
    }
    if (const auto folderError = makeOwnFolder(trash / "info")) {
        return folderError;
    }
    const fs::path recorded = relativeTo.empty() ? originalPath : originalPath.lexically_relative(relativeTo);
    const std::string info =
        "[Trash Info]\nPath=" + encodedPath(recorded.string()) + "\nDeletionDate=" + localTimeNow() + "\n";
    std::string name;
    if (const auto claimError = claimName(trash / "info", originalPath.filename().string(), info, name)) {
        return claimError;
    }
    if (::renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, (trash / "files" / name).c_str(), RENAME_NOREPLACE) != 0) {
        const std::error_code moveError = trashErrno();
        ::unlink((trash / "info" / (name + ".trashinfo")).c_str());
        return moveError;
    }
    return {};
}

} // namespace kestro
