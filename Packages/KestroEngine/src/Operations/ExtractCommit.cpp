#include "ExtractCommit.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/JobControl.h"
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

} // namespace

void ExtractCommit::commit(const ExtractPlan &plan, const Staging &staging, const ExtractHooks &hooks,
                           JobResult &result, const FileSystem &fileSystem) {
    const Url &destination = plan.destinationDirectory;
    if (const auto error = createUserFolders(destination.path())) {
        throw fs::filesystem_error("Cannot create the destination folder", destination.path(), error);
    }

    for (const auto &name : stagedNames(staging)) {
        JobControl::checkpoint();
        const fs::path item = fs::path(staging.url.path()) / name;
        Url target = destination.appendingPathComponent(name);

        for (int move = 1;; ++move) {
            if (exists(target, fileSystem)) {
                const ConflictDecision decision = decide(plan.conflictPolicy, hooks, target);
                if (decision == ConflictDecision::cancel) {
                    throw ArchiveError::cancelled();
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
