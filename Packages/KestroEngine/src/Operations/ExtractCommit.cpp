#include "ExtractCommit.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/Text.h"
#include "ReplacedVolumeParts.h"
#include "Safety/ItemMove.h"
#include "Safety/StagedItems.h"
#include "Safety/UserFolders.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

// The folder's items in the order a file manager shows them, leaving out `except`.
std::vector<std::string> namesIn(const fs::path &folder, const std::string &except = {}) {
    std::vector<std::string> names;
    for (const auto &item : fs::directory_iterator(folder)) {
        if (item.path().filename() != except) {
            names.push_back(item.path().filename().string());
        }
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return text::localizedStandardCompare(a, b) < 0;
    });
    return names;
}

std::vector<std::string> stagedNames(const Staging &staging) {
    return namesIn(staging.url.path(), staging.markerName());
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
    return fileSystem.isTaken(url.path());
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

bool isRealFolder(const fs::path &path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether `target` is a folder that an earlier run of this extraction made, or lies inside one.
bool madeByEarlierRun(const Url &target, const std::vector<Url> &ownFolders) {
    const fs::path path = fs::path(target.path()).lexically_normal();
    return std::ranges::any_of(ownFolders, [&](const Url &folder) {
        const fs::path own = (fs::path(folder.path()) / "").lexically_normal();
        return (path / "").lexically_normal().string().starts_with(own.string());
    });
}

struct ReplacedSet {
    std::vector<std::string> parts;
    std::vector<fs::path> leftovers;
};

// The volume set whose first part is `names[index]`, when Replace was answered for it and no other answer for any of
// its parts: it replaces the old set whole, so that no old part is left to open with the new ones.
std::optional<ReplacedSet> replacedVolumeSet(const ExtractPlan &plan, const std::vector<std::string> &names,
                                             const std::vector<std::optional<ConflictDecision>> &decisions,
                                             std::size_t index) {
    if (decisions[index] != ConflictDecision::overwrite) {
        return std::nullopt;
    }
    ReplacedSet set{ReplacedVolumeParts::partsAmong(names[index], names), {}};
    for (const auto &part : set.parts) {
        const auto decision = decisions[static_cast<std::size_t>(std::ranges::find(names, part) - names.begin())];
        if (decision && decision != ConflictDecision::overwrite) {
            return std::nullopt;
        }
    }
    for (auto &leftover : ReplacedVolumeParts::find(plan.destinationDirectory, names[index]).leftovers(set.parts)) {
        if (!holdsArchive(Url::fileUrl(leftover.string()), plan.archive)) {
            set.leftovers.push_back(std::move(leftover));
        }
    }
    if (set.parts.size() < 2 && set.leftovers.empty()) {
        return std::nullopt;
    }
    return set;
}

// Places the staged items, one at a time, by the plan's conflict policy.
class Placing {
public:
    Placing(const ExtractPlan &plan, const ExtractHooks &hooks, JobResult &result, const FileSystem &fileSystem)
        : plan_(plan), hooks_(hooks), result_(result), fileSystem_(fileSystem) {}

    // A staged folder meeting a folder of the earlier run goes into it; nothing is asked about the run's own work.
    bool mergesInto(const fs::path &item, const Url &target) const {
        return !plan_.ownFolders.empty() && madeByEarlierRun(target, plan_.ownFolders) && isRealFolder(item) &&
               isRealFolder(target.path());
    }

    // Places the staged `item` (reported as `name`) at `target` as `place` does. Once anything has been placed, the
    // commit runs to its end: an item that cannot be placed is reported as failed beside those in place, none
    // returned. Until then a failure ends the job with the destination as it was.
    std::optional<Url> placeOrReport(const fs::path &item, const std::string &name, const Url &target,
                                     std::optional<ConflictDecision> settled) {
        std::optional<Url> placed;
        reportingFailure({name}, target, [&] { placed = place(item, name, target, settled); });
        return placed;
    }

    // Replaces the old volume set at `destination` with the staged parts `names` as one set, the old set's further
    // parts (`leftovers`) going with it; reported as `placeOrReport` does. The places of the new parts.
    std::vector<Url> replaceSetOrReport(const fs::path &stagingFolder, const std::vector<std::string> &names,
                                        const Url &destination, const std::vector<fs::path> &leftovers) {
        std::vector<Url> placed;
        reportingFailure(names, destination.appendingPathComponent(names.front()),
                         [&] { placed = replaceSet(stagingFolder, names, destination, leftovers); });
        return placed;
    }

private:
    // Once anything has been placed, a failed step is reported against the entries `names` and the commit goes on.
    void reportingFailure(const std::vector<std::string> &names, const Url &target, const std::function<void()> &step) {
        std::optional<ArchiveError> failure;
        try {
            step();
            return;
        } catch (const fs::filesystem_error &error) {
            if (!placedAny_) {
                throw;
            }
            failure = ErrorClassifier::classify(error.code(), target.path());
        } catch (const ArchiveError &error) {
            if (!placedAny_) {
                throw;
            }
            failure = error;
        }
        Log::file().error("Extracted item not moved into place (" + std::string(failure->caseName()) +
                          "): " + Log::fileToken(target));
        for (const auto &name : names) {
            // Named as the archive names the entry, so that a retry of the failed entries finds it.
            const std::string entryName = plan_.flattenedRoot ? *plan_.flattenedRoot + "/" + name : name;
            result_.failures.push_back({entryName, *failure});
        }
    }

    bool mayDelete(const fs::path &old) const {
        return hooks_.confirmPermanentDeletion && hooks_.confirmPermanentDeletion(Url::fileUrl(old.string()));
    }

    std::vector<Url> replaceSet(const fs::path &stagingFolder, const std::vector<std::string> &names,
                                const Url &destination, const std::vector<fs::path> &leftovers) {
        std::vector<itemmove::Placement> placements;
        std::vector<fs::path> replaced;
        std::vector<Url> targets;
        for (const auto &name : names) {
            targets.push_back(destination.appendingPathComponent(name));
            placements.push_back({stagingFolder / name, targets.back().path()});
            replaced.push_back(targets.back().path());
        }
        replaced.insert(replaced.end(), leftovers.begin(), leftovers.end());
        const auto kept =
            itemmove::moveSet(placements, replaced, fileSystem_, [&](const fs::path &old) { return mayDelete(old); });
        if (!kept) {
            for (const auto &name : names) {
                result_.skipped.push_back({name, EntrySkip::Reason::conflictSkipped});
            }
            return {};
        }
        placedAny_ = true;
        for (const auto &item : *kept) {
            result_.keptBeside.push_back({item.original.filename().string(), item.keptAs.filename().string()});
        }
        return targets;
    }

    // Moves, replaces or merges the staged `item` at `target`, or skips it; the place it now stands at, none when
    // skipped. `settled` is the answer already given for the target.
    std::optional<Url> place(const fs::path &item, const std::string &name, Url target,
                             std::optional<ConflictDecision> settled) {
        for (int move = 1;; ++move) {
            if (exists(target, fileSystem_)) {
                if (mergesInto(item, target)) {
                    merge(item, name, target);
                    return target;
                }
                const auto answer = std::exchange(settled, std::nullopt);
                ConflictDecision decision = answer ? *answer : settle(plan_, hooks_, target);
                // Cancel answered about a name taken once items had moved skips that item.
                if (decision == ConflictDecision::cancel) {
                    decision = ConflictDecision::skip;
                }
                if (decision == ConflictDecision::overwrite) {
                    if (const auto kept = itemmove::replace(item, target.path(), fileSystem_,
                                                            [&](const fs::path &old) { return mayDelete(old); })) {
                        placedAny_ = true;
                        for (const auto &item : *kept) {
                            result_.keptBeside.push_back({name, item.keptAs.filename().string()});
                        }
                        return target;
                    }
                    decision = ConflictDecision::skip;
                }
                if (decision == ConflictDecision::skip) {
                    result_.skipped.push_back({name, EntrySkip::Reason::conflictSkipped});
                    return std::nullopt;
                }
                target = ExtractOperation::uniqueURL(target, fileSystem_);
            }
            const std::error_code error = itemmove::moveNoReplace(item, target.path(), fileSystem_);
            if (!error) {
                placedAny_ = true;
                if (target.lastPathComponent() != item.filename().string()) {
                    result_.renamed.push_back({name, target.lastPathComponent()});
                }
                return target;
            }
            if (!ExtractCommit::isLostRace(error, target, fileSystem_)) {
                throw fs::filesystem_error("Cannot move the extracted item into place", item, target.path(), error);
            }
            if (move == ExtractCommit::maximumMoves) {
                throw ArchiveError::fileBusy(target.path());
            }
        }
    }

    void merge(const fs::path &folder, const std::string &name, const Url &target) {
        for (const auto &child : namesIn(folder)) {
            placeOrReport(folder / child, name + "/" + child, target.appendingPathComponent(child), std::nullopt);
        }
    }

    const ExtractPlan &plan_;
    const ExtractHooks &hooks_;
    JobResult &result_;
    const FileSystem &fileSystem_;
    bool placedAny_ = false;
};

} // namespace

void ExtractCommit::commit(const ExtractPlan &plan, const Staging &staging, const ExtractHooks &hooks,
                           JobResult &result, const FileSystem &fileSystem) {
    const Url &destination = plan.destinationDirectory;
    if (const auto error = createUserFolders(destination.path())) {
        throw fs::filesystem_error("Cannot create the destination folder", destination.path(), error);
    }
    Placing placing(plan, hooks, result, fileSystem);
    const itemmove::TrashCopyReporting trashCopies(itemmove::asJobProgress(hooks.progress));

    // Every taken name is settled before the first item moves, so that cancelling leaves the destination as it was.
    const auto names = stagedNames(staging);
    std::vector<std::optional<ConflictDecision>> decisions;
    for (const auto &name : names) {
        const Url target = destination.appendingPathComponent(name);
        const fs::path item = fs::path(staging.url.path()) / name;
        const bool asked = exists(target, fileSystem) && !placing.mergesInto(item, target);
        decisions.push_back(asked ? std::optional(settle(plan, hooks, target)) : std::nullopt);
        if (decisions.back() == ConflictDecision::cancel) {
            throw ArchiveError::cancelled();
        }
    }

    // A cancel of the job no longer stops the moves: once one item has been placed, the commit runs to its end.
    std::set<std::string> placedInSets;
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::string &name = names[index];
        if (placedInSets.contains(name)) {
            continue;
        }
        if (const auto set = replacedVolumeSet(plan, names, decisions, index)) {
            placedInSets.insert(set->parts.begin(), set->parts.end());
            for (auto &placed :
                 placing.replaceSetOrReport(staging.url.path(), set->parts, destination, set->leftovers)) {
                result.outputURLs.push_back(std::move(placed));
            }
            continue;
        }
        if (auto placed = placing.placeOrReport(fs::path(staging.url.path()) / name, name,
                                                destination.appendingPathComponent(name), decisions[index])) {
            result.outputURLs.push_back(std::move(*placed));
        }
    }
}

bool ExtractCommit::isLostRace(const std::error_code &error, const Url &target, const FileSystem &fileSystem) {
    if (error == std::errc::file_exists || error == std::errc::directory_not_empty) {
        return true;
    }
    return exists(target, fileSystem);
}

void ExtractCommit::removeUnplaced(const Staging &staging) {
    if (!staging.placedItems) {
        return;
    }
    if (const auto removed = staging.placedItems->removeUnrecorded(staging.url.path(), staging.markerName())) {
        Log::engine().error("The archive worker left " + std::to_string(removed) +
                            " items in staging that the extraction did not place; they were removed");
        throw ArchiveError::damaged(DamageReason::headerCorrupt);
    }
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
