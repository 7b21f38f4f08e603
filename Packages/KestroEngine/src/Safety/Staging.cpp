#include "KestroEngine/Staging.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include "KestroEngine/ErrorClassifier.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/Uuid.h"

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
    const std::error_code refusal = makePrivateFolder(candidate.path());
    if (!refusal) {
        return {candidate, true};
    }
    if (refusal == std::errc::no_such_file_or_directory) {
        throw ArchiveError::notFound(parent.path());
    }

    Log::file().warning("Staging next to destination refused; using the temporary directory");
    const auto temporary = fileSystem.privateTemporaryFolder();
    if (!temporary) {
        throw ErrorClassifier::classify(refusal, parent.path());
    }
    const auto fallback = *temporary / freshName();
    if (const auto error = makePrivateFolder(fallback)) {
        throw ErrorClassifier::classify(error, parent.path());
    }
    return {Url::fileUrl(fallback.string(), true), false};
}

void Staging::cleanup() const {
    std::error_code error;
    std::filesystem::remove_all(url.path(), error);
    if (error && error != std::errc::no_such_file_or_directory) {
        Log::file().error("Staging cleanup failed", loggedError(error));
    }
}

void Staging::sweepStale(const Url &folder, double olderThanSeconds) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator items(folder.path(), error);
    if (error) {
        return;
    }
    const auto now = fs::file_time_type::clock::now();
    for (const auto &item : items) {
        if (!item.path().filename().string().starts_with(prefix)) {
            continue;
        }
        std::error_code dateError;
        const auto modified = fs::last_write_time(item.path(), dateError);
        const double age =
            dateError ? std::numeric_limits<double>::infinity() : std::chrono::duration<double>(now - modified).count();
        if (age > olderThanSeconds) {
            std::error_code ignored;
            fs::remove_all(item.path(), ignored);
        }
    }
}

} // namespace kestro
