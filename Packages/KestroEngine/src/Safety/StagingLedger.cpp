#include "KestroEngine/StagingLedger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestroEngine/Staging.h"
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
        return StagingRecord{
            Url::fileUrl(json::readRequired<std::string>(document, "folder"), true),
            {json::readRequired<pid_t>(document, "pid"), json::readRequired<std::uint64_t>(document, "startTime")}};
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
}

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Whether the record is settled: the folder removed, already gone, or not ours and left alone. A folder that could
// not be removed keeps its record for a later try.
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
        return errno == ENOENT;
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
        Log::file().warning("Recorded staging folder left alone, no marker: " + token);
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
        } else {
            settled = removeIfOurs(record->folder);
        }
        if (settled) {
            ::unlink(path.c_str());
        }
    }
}

} // namespace kestro
