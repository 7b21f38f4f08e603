#include "ExtractCommit.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestroEngine/ExtractOperation.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/Text.h"
#include "Safety/ItemMove.h"
#include "Safety/UserFolders.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> stagedNames(const Staging &staging) {
    std::vector<std::string> names;
    const std::string marker = staging.markerName();
    for (const auto &item : fs::directory_iterator(staging.url.path())) {
        if (item.path().filename() != marker) {
            names.push_back(item.path().filename().string());
        }
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return text::localizedStandardCompare(a, b) < 0;
    });
    return names;
}

ConflictDecision decide(ConflictPolicy policy, const ExtractHooks &hooks, const Url &target) {
    switch (policy) {
    case ConflictPolicy::overwrite:
        return ConflictDecision::overwrite;
    case ConflictPolicy::skip:
        return ConflictDecision::skip;
    case ConflictPolicy::rename:
        return ConflictDecision::rename;
    case ConflictPolicy::ask:
        return hooks.resolveConflict ? hooks.resolveConflict(target) : ConflictDecision::rename;
    }
    return ConflictDecision::rename;
}

bool exists(const Url &url, const FileSystem &fileSystem) {
    return fileSystem.kind(url.path()) != FileSystem::ItemKind::none;
}

// Whether the item at `target` is the archive or a folder on the way to it, by file identity, so that neither a
// link nor another spelling of the path hides it.
bool holdsArchive(const Url &target, const Url &archive) {
    struct stat item {};
    std::error_code error;
    fs::path path = fs::canonical(archive.path(), error);
    if (error || ::lstat(target.path().c_str(), &item) != 0) {
        return false;
    }
    for (;;) {
        struct stat step {};
        if (::stat(path.c_str(), &step) == 0 && step.st_dev == item.st_dev && step.st_ino == item.st_ino) {
            return true;
        }
        if (path == path.parent_path()) {
            return false;
        }
        path = path.parent_path();
    }
}

// The answer for a taken name. Replacing the archive being extracted, or a folder that holds it, would throw away
// what the user extracts from: the new item is kept beside it instead.
ConflictDecision settle(const ExtractPlan &plan, const ExtractHooks &hooks, const Url &target) {
    const ConflictDecision decision = decide(plan.conflictPolicy, hooks, target);
    if (decision == ConflictDecision::overwrite && holdsArchive(target, plan.archive)) {
        Log::file().warning("Not replacing an item that holds the archive; keeping both: " + Log::fileToken(target));
        return ConflictDecision::rename;
    }
    return decision;
}

} // namespace

void ExtractCommit::commit(const ExtractPlan &plan, const Staging &staging, const ExtractHooks &hooks,
                           JobResult &result, const FileSystem &fileSystem) {
    const Url &destination = plan.destinationDirectory;
    if (const auto error = createUserFolders(destination.path())) {
        throw fs::filesystem_error("Cannot create the destination folder", destination.path(), error);
    }

    // Every taken name is settled before the first item moves, so that cancelling leaves the destination as it was.
    const auto names = stagedNames(staging);
    std::vector<std::optional<ConflictDecision>> decisions;
    for (const auto &name : names) {
        const Url target = destination.appendingPathComponent(name);
        decisions.push_back(exists(target, fileSystem) ? std::optional(settle(plan, hooks, target)) : std::nullopt);
        if (decisions.back() == ConflictDecision::cancel) {
            throw ArchiveError::cancelled();
        }
    }

    // Once the first item has moved, the commit runs to its end: a cancel of the job no longer stops it, and
    // Cancel answered about a name that was taken meanwhile skips that item.
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::string &name = names[index];
        const fs::path item = fs::path(staging.url.path()) / name;
        Url target = destination.appendingPathComponent(name);

        for (int move = 1;; ++move) {
            if (exists(target, fileSystem)) {
                const auto settled = std::exchange(decisions[index], std::nullopt);
                ConflictDecision decision = settled ? *settled : settle(plan, hooks, target);
                if (decision == ConflictDecision::cancel) {
                    decision = ConflictDecision::skip;
                }
                if (decision == ConflictDecision::skip) {
                    result.skipped.push_back({name, EntrySkip::Reason::conflictSkipped});
                    break;
                }
                if (decision == ConflictDecision::overwrite) {
                    itemmove::replace(item, target.path(), fileSystem);
                    result.outputURLs.push_back(target);
                    break;
                }
                target = ExtractOperation::uniqueURL(target, fileSystem);
            }
            const std::error_code error = itemmove::moveNoReplace(item, target.path(), fileSystem);
            if (!error) {
                result.outputURLs.push_back(target);
                if (target.lastPathComponent() != name) {
                    result.renamed.push_back({name, target.lastPathComponent()});
                }
                break;
            }
            if (!isLostRace(error, target, fileSystem)) {
                throw fs::filesystem_error("Cannot move the extracted item into place", item, target.path(), error);
            }
            if (move == maximumMoves) {
                throw ArchiveError::fileBusy(target.path());
            }
        }
    }
}

bool ExtractCommit::isLostRace(const std::error_code &error, const Url &target, const FileSystem &fileSystem) {
    if (error == std::errc::file_exists || error == std::errc::directory_not_empty) {
        return true;
    }
    return exists(target, fileSystem);
}

void ExtractCommit::clear(const Url &directory) {
    const std::string marker = Staging{directory}.markerName();
    std::vector<fs::path> items;
    for (const auto &item : fs::directory_iterator(directory.path())) {
        if (item.path().filename() != marker) {
            items.push_back(item.path());
        }
    }
    for (const auto &item : items) {
        fs::remove_all(item);
    }
}

} // namespace kestro
