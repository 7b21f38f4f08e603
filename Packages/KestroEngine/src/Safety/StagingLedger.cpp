#include "KestroEngine/StagingLedger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestroEngine/Staging.h"
#include "KestroEngine/Trash.h"
#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Json.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/UniqueFd.h"
#include "Safety/TreeRemoval.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view recordExtension = ".json";

std::mutex installedMutex;
std::shared_ptr<const StagingLedger> installedLedger;

// One sweep at a time in this process: the launch and every drain of the inbox start one.
std::mutex sweepMutex;

struct StagingRecord {
    Url folder;
    ProcessIdentity owner;
    // Where a set-aside item came from; none for a staging folder.
    std::optional<Url> original;
};

// "<UUID>.json" for the folder ".kestro-extract-<UUID>".
std::string recordName(const Url &staging) {
    std::string name = staging.lastPathComponent();
    if (name.starts_with(Staging::prefix)) {
        name.erase(0, Staging::prefix.size());
    }
    return name + std::string(recordExtension);
}

std::optional<StagingRecord> decode(const std::string &contents) {
    const auto document = nlohmann::json::parse(contents, nullptr, false);
    if (document.is_discarded()) {
        return std::nullopt;
    }
    try {
        StagingRecord record{
            Url::fileUrl(json::readRequired<std::string>(document, "folder"), true),
            {json::readRequired<pid_t>(document, "pid"), json::readRequired<std::uint64_t>(document, "startTime")},
            std::nullopt};
        if (document.contains("original")) {
            record.original = Url::fileUrl(json::readRequired<std::string>(document, "original"));
        }
        return record;
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
}

std::error_code lastError() {
    return {errno, std::generic_category()};
}

bool isOlderThan(const fs::path &file, int days) {
    std::error_code error;
    const auto modified = fs::last_write_time(file, error);
    return !error && fs::file_time_type::clock::now() - modified > std::chrono::hours(24 * days);
}

// Whether the record is settled: the folder removed, already gone, or not ours and left alone. A folder that could
// not be removed, or whose parent cannot be reached, keeps its record for a later try.
bool removeIfOurs(const Url &staging) {
    const fs::path path = staging.path();
    const std::string name = path.filename().string();
    const std::string token = Log::fileToken(staging);
    if (!path.is_absolute() || !name.starts_with(Staging::prefix)) {
        Log::file().warning("Recorded staging folder left alone, not ours: " + token);
        return true;
    }
    const UniqueFd parent(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isOpen()) {
        return false;
    }
    const UniqueFd folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen()) {
        if (errno != ENOENT) {
            Log::file().warning("Recorded staging folder left alone, not a folder: " + token);
        }
        return true;
    }
    struct stat marker {};
    const std::string markerName = Staging{staging}.markerName();
    if (::fstatat(folder.get(), markerName.c_str(), &marker, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(marker.st_mode)) {
        // A run killed between making the folder and its marker leaves it empty; anything inside is not ours.
        if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0) {
            Log::file().info("Removed the empty staging folder of an ended run: " + token);
        } else {
            Log::file().warning("Recorded staging folder left alone, no marker: " + token);
        }
        return true;
    }
    std::error_code error = treeremoval::removeContents(folder.get());
    if (!error && ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        error = lastError();
    }
    if (error) {
        Log::file().error("Staging folder of an ended run not removed: " + token, loggedError(error));
        return false;
    }
    Log::file().info("Removed the staging folder of an ended run: " + token);
    return true;
}

// Puts a set-aside item back where its run took it from. When a replacement stands there, the run had finished
// its move, and the old item goes the way of a replaced one. Whether the record is settled.
bool settleAside(const Url &aside, const Url &original) {
    const fs::path path = aside.path();
    const std::string token = Log::fileToken(original);
    struct stat status {};
    if (!path.is_absolute() || !path.filename().string().starts_with(Staging::prefix) ||
        path.parent_path() != fs::path(original.path()).parent_path()) {
        Log::file().warning("Recorded set-aside item left alone, not ours: " + token);
        return true;
    }
    if (::lstat(path.c_str(), &status) != 0) {
        return errno == ENOENT && ::access(path.parent_path().c_str(), F_OK) == 0;
    }
    const std::error_code error = FileSystem::standard().renameNoReplace(path, original.path());
    if (!error) {
        Log::file().info("Put back an item that an ended run had set aside: " + token);
        return true;
    }
    if (error != std::errc::file_exists && error != std::errc::directory_not_empty) {
        Log::file().error("Set-aside item of an ended run not put back: " + token, loggedError(error));
        return false;
    }
    const auto trash = Trash::installed();
    if (const auto trashError = trash ? trash->moveToTrash(path, original.path())
                                      : std::make_error_code(std::errc::operation_not_supported)) {
        Log::file().error("Replaced item of an ended run kept beside its replacement: " + token,
                          loggedError(trashError));
        return false;
    }
    Log::file().info("Moved the replaced item of an ended run to the Trash: " + token);
    return true;
}

} // namespace

StagingLedger::StagingLedger(Url folder) : folder_(std::move(folder)) {}

void StagingLedger::install(std::shared_ptr<const StagingLedger> ledger) {
    const std::lock_guard lock(installedMutex);
    installedLedger = std::move(ledger);
}

std::shared_ptr<const StagingLedger> StagingLedger::installed() {
    const std::lock_guard lock(installedMutex);
    return installedLedger;
}

void StagingLedger::record(const Url &staging, ProcessIdentity owner) const {
    const nlohmann::json document{{"folder", staging.path()}, {"pid", owner.pid}, {"startTime", owner.startTime}};
    const auto &fileSystem = FileSystem::standard();
    std::error_code error = fileSystem.createFolders(folder_.path());
    if (!error) {
        error =
            fileSystem.replaceAtomically(fs::path(folder_.path()) / recordName(staging), json::compactText(document));
    }
    if (error) {
        Log::file().error("Staging folder not recorded; a crash would leave it behind", loggedError(error));
    }
}

void StagingLedger::recordAside(const Url &aside, const Url &original, ProcessIdentity owner) const {
    const nlohmann::json document{
        {"folder", aside.path()}, {"original", original.path()}, {"pid", owner.pid}, {"startTime", owner.startTime}};
    const auto &fileSystem = FileSystem::standard();
    std::error_code error = fileSystem.createFolders(folder_.path());
    if (!error) {
        error = fileSystem.replaceAtomically(fs::path(folder_.path()) / recordName(aside), json::compactText(document));
    }
    if (error) {
        Log::file().error("Set-aside item not recorded; a crash would leave it hidden", loggedError(error));
    }
}

void StagingLedger::strike(const Url &staging) const {
    const fs::path record = fs::path(folder_.path()) / recordName(staging);
    if (::unlink(record.c_str()) != 0 && errno != ENOENT) {
        Log::file().error("Staging record not removed", loggedError(lastError()));
    }
}

void StagingLedger::sweep() const {
    const std::lock_guard lock(sweepMutex);
    // Without the process table no run can be told ended, not even this one.
    if (!ProcessIdentity::of(::getpid())) {
        return;
    }
    std::vector<fs::path> records;
    std::error_code error;
    for (fs::directory_iterator item(folder_.path(), error), end; !error && item != end; item.increment(error)) {
        const std::string name = item->path().filename().string();
        // Hidden names are records still being written.
        if (!name.starts_with('.') && name.ends_with(recordExtension)) {
            records.push_back(item->path());
        }
    }
    for (const auto &path : records) {
        std::string contents;
        if (FileSystem::standard().readFile(path, contents)) {
            continue;
        }
        const auto record = decode(contents);
        if (record && record->owner.isAlive()) {
            continue;
        }
        bool settled = true;
        // A record that names another folder than its own file does is not acted on.
        if (!record || recordName(record->folder) != path.filename().string()) {
            Log::file().warning("Unusable staging record dropped");
        } else if (record->original) {
            settled = settleAside(record->folder, *record->original);
        } else {
            settled = removeIfOurs(record->folder);
        }
        if (!settled && isOlderThan(path, unreachableRecordDays)) {
            Log::file().warning("Staging record unreachable for too long, dropped");
            settled = true;
        }
        if (settled) {
            ::unlink(path.c_str());
        }
    }
}

} // namespace kestro
