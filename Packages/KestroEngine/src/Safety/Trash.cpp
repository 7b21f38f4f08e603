#include "KestroEngine/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "KestroEngine/ItemIdentity.h"
#include "KestroEngine/Staging.h"
#include "KestroEngine/StagingLedger.h"
#include "KestroSupport/UniqueFd.h"
#include "KestroSupport/Uuid.h"
#include "Safety/ItemMove.h"
#include "Safety/TreeRemoval.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view infoExtension = ".trashinfo";
// An extension longer than this is cut with the rest of a long name.
constexpr std::size_t keptExtensionBytes = 16;

std::atomic<std::shared_ptr<const Trash>> &installedTrash() {
    static std::atomic<std::shared_ptr<const Trash>> trash;
    return trash;
}

std::error_code trashErrno() {
    return {errno, std::generic_category()};
}

std::optional<dev_t> deviceOf(const fs::path &path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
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

// A Trash folder with its "files" and "info" folders, all made where missing.
bool makeTrashFolders(const fs::path &trash) {
    return !makeOwnFolder(trash) && !makeOwnFolder(trash / "files") && !makeOwnFolder(trash / "info");
}

// The path with its parent folder resolved, links and all; none when the parent cannot be resolved.
std::optional<fs::path> resolvedPath(const fs::path &path) {
    std::error_code error;
    const fs::path parent = fs::canonical(path.parent_path().empty() ? fs::path(".") : path.parent_path(), error);
    if (error) {
        return std::nullopt;
    }
    return parent / path.filename();
}

// The topmost folder of the file system that `device` names, on the resolved path of an item in it; none when the
// item is itself the top of its file system.
std::optional<fs::path> topOfFileSystem(const fs::path &resolvedItem, dev_t device) {
    fs::path top = resolvedItem.parent_path();
    if (deviceOf(top) != device) {
        return std::nullopt;
    }
    while (top.has_relative_path() && deviceOf(top.parent_path()) == device) {
        top = top.parent_path();
    }
    return top;
}

// The Trash at the top of a file system other than the home Trash's.
std::optional<fs::path> topTrash(const fs::path &top) {
    const std::string uid = std::to_string(::getuid());
    struct stat shared {};
    const fs::path sharedTrash = top / ".Trash";
    if (::lstat(sharedTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) != 0 &&
        makeTrashFolders(sharedTrash / uid)) {
        return sharedTrash / uid;
    }
    if (makeTrashFolders(top / (".Trash-" + uid))) {
        return top / (".Trash-" + uid);
    }
    return std::nullopt;
}

// Where an item goes: the Trash folder, and the folder its info path is relative to (none for the home Trash,
// whose info paths are absolute).
struct Place {
    fs::path trash;
    std::optional<fs::path> top;
};

std::optional<Place> placeFor(const fs::path &item, const fs::path &homeTrash,
                              const Trash::SystemInternalCheck &isSystemInternal) {
    struct stat status {};
    const auto resolved = resolvedPath(item);
    if (!resolved || ::lstat(item.c_str(), &status) != 0) {
        return std::nullopt;
    }
    std::error_code ignored;
    fs::create_directories(homeTrash.parent_path(), ignored);
    const bool homeUsable = makeTrashFolders(homeTrash);
    if (homeUsable && deviceOf(homeTrash) == status.st_dev) {
        return Place{homeTrash, std::nullopt};
    }
    // The desktop makes no Trash on a file system of the system's own: what lies there goes to the home Trash.
    const auto top = isSystemInternal(status.st_dev) ? std::nullopt : topOfFileSystem(*resolved, status.st_dev);
    if (top) {
        if (auto trash = topTrash(*top)) {
            return Place{std::move(*trash), *top};
        }
    }
    // The home Trash takes a copy of an item from a file system without a Trash of its own.
    if (homeUsable) {
        return Place{homeTrash, std::nullopt};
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

// The first `length` bytes of a UTF-8 text, shortened further so that no character is cut.
std::string_view utf8Prefix(std::string_view text, std::size_t length) {
    if (length >= text.size()) {
        return text;
    }
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    return text.substr(0, length);
}

// The name of the `number`th try (1, 2, ...) in the Trash's "files" folder: short enough for "<name>.trashinfo"
// to be a valid file name, a long name cut before its extension, a later try with ".<number>" added.
std::string nameInTrash(const std::string &name, int number) {
    const std::string suffix = number == 1 ? std::string() : "." + std::to_string(number);
    const std::size_t room = NAME_MAX - infoExtension.size() - suffix.size();
    if (name.size() <= room) {
        return name + suffix;
    }
    const auto dot = name.rfind('.');
    const std::string_view extension = dot != std::string::npos && dot > 0 && name.size() - dot <= keptExtensionBytes
                                           ? std::string_view(name).substr(dot)
                                           : std::string_view();
    const std::string_view base = std::string_view(name).substr(0, name.size() - extension.size());
    return std::string(utf8Prefix(base, room - extension.size())) + std::string(extension) + suffix;
}

// Moving a folder to another folder rewrites its "..", which needs write permission on the folder itself: a
// read-only folder has it lifted for the move and given back after.
std::error_code moveLiftingReadOnly(const fs::path &item, const fs::path &to, const FileSystem &fileSystem) {
    const std::error_code error = itemmove::moveNoReplace(item, to, fileSystem);
    struct stat status {};
    if (error != std::errc::permission_denied || ::lstat(item.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        (status.st_mode & S_IWUSR) != 0 || ::chmod(item.c_str(), (status.st_mode & 07777) | S_IWUSR) != 0) {
        return error;
    }
    const std::error_code liftedError = itemmove::moveNoReplace(item, to, fileSystem);
    ::chmod((liftedError ? item : to).c_str(), status.st_mode & 07777);
    return liftedError;
}

// What goes into a Trash's "files" folder: the item itself, or, from another file system, its copy made beside the
// names it may take under a hidden, recorded name, so that either goes in by one rename and a run killed midway
// never leaves the item there twice. A copy that did not go in is removed.
class ArrivingItem {
public:
    ArrivingItem(fs::path item, const fs::path &files) : item_(std::move(item)) {
        struct stat status {};
        if (::lstat(item_.c_str(), &status) == 0 && deviceOf(files) != status.st_dev) {
            copy_ = files / (std::string(Staging::prefix) + Uuid::random().text());
        }
    }
    ~ArrivingItem() {
        if (copy_) {
            treeremoval::removeWhole(*copy_);
            strikeCopy();
        }
    }
    ArrivingItem(const ArrivingItem &) = delete;
    ArrivingItem &operator=(const ArrivingItem &) = delete;

    std::error_code make() const {
        if (!copy_) {
            return {};
        }
        if (ledger_) {
            ledger_->recordCopy(Url::fileUrl(copy_->string()));
        }
        return itemmove::copyForTrash(item_, *copy_);
    }
    const fs::path &source() const { return copy_ ? *copy_ : item_; }
    // In the Trash: the origin of a copy goes.
    void arrived() {
        if (copy_) {
            treeremoval::removeWhole(item_);
            strikeCopy();
            copy_.reset();
        }
    }

private:
    void strikeCopy() const {
        if (ledger_) {
            ledger_->strike(Url::fileUrl(copy_->string()));
        }
    }

    fs::path item_;
    std::optional<fs::path> copy_;
    std::shared_ptr<const StagingLedger> ledger_ = StagingLedger::installed();
};

// The installed ledger's record of one item's way into a Trash, struck when it goes.
class TrashingRecord {
public:
    TrashingRecord() = default;
    ~TrashingRecord() {
        if (ledger_) {
            ledger_->strike(id_);
        }
    }
    TrashingRecord(const TrashingRecord &) = delete;
    TrashingRecord &operator=(const TrashingRecord &) = delete;

    std::error_code write(const StagingLedger::Trashing &trashing) const {
        return ledger_ ? ledger_->recordTrashing(id_, trashing) : std::error_code();
    }

private:
    std::shared_ptr<const StagingLedger> ledger_ = StagingLedger::installed();
    Uuid id_ = Uuid::random();
};

// Moves the item into the Trash folder of `place` with its info file, each step recorded so that the next start
// finishes or undoes a way cut short.
std::error_code moveInto(const Place &place, const fs::path &item, const fs::path &originalPath,
                         const FileSystem &fileSystem) {
    const auto identity = ItemIdentity::at(item);
    if (!identity) {
        return trashErrno();
    }
    const fs::path original = resolvedPath(originalPath).value_or(originalPath);
    const fs::path recorded = place.top ? original.lexically_relative(*place.top) : original;
    const std::string info =
        "[Trash Info]\nPath=" + encodedPath(recorded.string()) + "\nDeletionDate=" + localTimeNow() + "\n";
    const std::string name = originalPath.filename().string();
    ArrivingItem arriving(item, place.trash / "files");
    if (const auto error = arriving.make()) {
        return error;
    }
    const auto arrivingIdentity = ItemIdentity::at(arriving.source());
    if (!arrivingIdentity) {
        return trashErrno();
    }
    const TrashingRecord record;
    // The info file claims a name; a name taken in "files" (an item whose info file is gone) gives way to the next.
    for (int number = 1;; ++number) {
        const std::string claimed = nameInTrash(name, number);
        const fs::path infoFile = place.trash / "info" / (claimed + std::string(infoExtension));
        const fs::path trashed = place.trash / "files" / claimed;
        if (const auto error = record.write({Url::fileUrl(item.string()), *identity, Url::fileUrl(trashed.string()),
                                             *arrivingIdentity, Url::fileUrl(infoFile.string()), info})) {
            return error;
        }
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
        const std::error_code moveError = moveLiftingReadOnly(arriving.source(), trashed, fileSystem);
        if (!moveError) {
            arriving.arrived();
            return {};
        }
        ::unlink(infoFile.c_str());
        if (moveError != std::errc::file_exists && moveError != std::errc::directory_not_empty) {
            return moveError;
        }
    }
}

} // namespace

Trash::Trash(fs::path homeTrash, SystemInternalCheck isSystemInternal)
    : homeTrash_(std::move(homeTrash)), isSystemInternal_(std::move(isSystemInternal)) {}

void Trash::install(std::shared_ptr<const Trash> trash) {
    installedTrash().store(std::move(trash));
}

std::shared_ptr<const Trash> Trash::installed() {
    return installedTrash().load();
}

bool Trash::canTake(const fs::path &item) const {
    return placeFor(item, homeTrash_, isSystemInternal_).has_value();
}

std::error_code Trash::moveToTrash(const fs::path &item, const fs::path &originalPath,
                                   const FileSystem &fileSystem) const {
    const auto place = placeFor(item, homeTrash_, isSystemInternal_);
    if (!place) {
        return std::make_error_code(std::errc::operation_not_supported);
    }
    std::error_code error = moveInto(*place, item, originalPath, fileSystem);
    // A top Trash that fails for any reason (its file system full or read-only, an info file refused) leaves the
    // home Trash, which takes a copy.
    if (error && place->top && makeTrashFolders(homeTrash_)) {
        error = moveInto(Place{homeTrash_, std::nullopt}, item, originalPath, fileSystem);
    }
    return error;
}

} // namespace kestro
