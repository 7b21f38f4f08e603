#include "KestroEngine/Staging.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/StagingLedger.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/UniqueFd.h"
#include "KestroSupport/Uuid.h"
#include "StagedItems.h"

namespace kestro {

namespace {

std::string freshName() {
    return std::string(Staging::prefix) + Uuid::random().text();
}

// Creates one private folder; never its parents.
std::error_code makePrivateFolder(const std::filesystem::path &path) {
    if (::mkdir(path.c_str(), 0700) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

// Makes the staging folder with its marker. It is recorded before it exists, so that no moment passes in which a
// crash would leave it unrecorded; a folder not made strikes its record again.
std::error_code makeRecordedFolder(const Url &folder) {
    const auto ledger = StagingLedger::installed();
    if (ledger) {
        ledger->record(folder);
    }
    if (const auto error = makePrivateFolder(folder.path())) {
        if (ledger) {
            ledger->strike(folder);
        }
        return error;
    }
    const auto marker = std::filesystem::path(folder.path()) / Staging{folder}.markerName();
    const UniqueFd file(::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.isOpen()) {
        // The job can go on; only a crash would leave this folder behind.
        Log::file().error("Staging marker not written", loggedError(std::error_code(errno, std::generic_category())));
    }
    return {};
}

bool isLinkToFolder(const std::filesystem::path &path) {
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)) &&
           std::filesystem::is_directory(std::filesystem::status(path, error));
}

} // namespace

Staging Staging::make(const Url &destination, const FileSystem &fileSystem) {
    // A link to a folder (~/Downloads -> /data/dl) is that folder: staging inside it lands on the target's file
    // system, so the commit stays a rename.
    const bool isFolder =
        fileSystem.kind(destination.path()) == FileSystem::ItemKind::folder || isLinkToFolder(destination.path());
    const Url parent = isFolder ? destination : destination.deletingLastPathComponent();

    const Url candidate = parent.appendingPathComponent(freshName(), true);
    const std::error_code refusal = makeRecordedFolder(candidate);
    if (!refusal) {
        return {candidate, true, std::make_shared<StagedItems>()};
    }
    if (refusal == std::errc::no_such_file_or_directory) {
        throw ArchiveError::notFound(parent.path());
    }

    Log::file().warning("Staging next to destination refused; using the temporary directory");
    const auto temporary = fileSystem.privateTemporaryFolder();
    if (!temporary) {
        throw ErrorClassifier::classify(refusal, parent.path());
    }
    const Url fallback = Url::fileUrl((*temporary / freshName()).string(), true);
    if (const auto error = makeRecordedFolder(fallback)) {
        throw ErrorClassifier::classify(error, parent.path());
    }
    return {fallback, false, std::make_shared<StagedItems>()};
}

void Staging::cleanup() const {
    std::error_code error;
    std::filesystem::remove_all(url.path(), error);
    if (error && error != std::errc::no_such_file_or_directory) {
        Log::file().error("Staging cleanup failed", loggedError(error));
        return;
    }
    if (const auto ledger = StagingLedger::installed()) {
        ledger->strike(url);
    }
}

std::string Staging::markerName() const {
    std::string name = url.lastPathComponent();
    if (name.starts_with(prefix)) {
        name.erase(0, prefix.size());
    }
    return std::string(markerPrefix) + name;
}

} // namespace kestro
