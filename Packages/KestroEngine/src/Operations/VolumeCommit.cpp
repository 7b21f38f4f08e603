#include "VolumeCommit.h"

#include <algorithm>
#include <filesystem>

#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/JobControl.h"
#include "OutputSet.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

enum class Mode { moveIn, replace, rename };

bool exists(const Url &url, const FileSystem &fileSystem) {
    return fileSystem.isTaken(url.path());
}

// The name under a new base: "movie.mkv.002" with the base "movie.mkv" and the new base "movie (1).mkv" becomes
// "movie (1).mkv.002".
std::string rebased(const std::string &name, const std::string &base, const std::string &newBase) {
    return newBase + name.substr(base.size());
}

Mode modeFor(const std::vector<std::string> &names, OutputConflictPolicy policy, const Url &directory,
             const VolumeHooks &hooks, const FileSystem &fileSystem) {
    const bool taken = std::any_of(names.begin(), names.end(), [&](const std::string &name) {
        return exists(directory.appendingPathComponent(name), fileSystem);
    });
    if (!taken) {
        return Mode::moveIn;
    }
    switch (policy) {
    case OutputConflictPolicy::replace:
        return Mode::replace;
    case OutputConflictPolicy::rename:
        return Mode::rename;
    case OutputConflictPolicy::ask:
        break;
    }
    if (!hooks.resolveOutputConflict) {
        return Mode::rename;
    }
    switch (hooks.resolveOutputConflict(directory.appendingPathComponent(names.front()))) {
    case ConflictDecision::overwrite:
        return Mode::replace;
    case ConflictDecision::rename:
        return Mode::rename;
    case ConflictDecision::skip:
    case ConflictDecision::cancel:
        break;
    }
    throw ArchiveError::cancelled();
}

// The first "stem (n).ext" base under which no name of the set is taken.
std::string freeBase(const std::vector<std::string> &names, const std::string &base, const Url &directory,
                     const FileSystem &fileSystem) {
    Url candidate = ExtractOperation::uniqueURL(directory.appendingPathComponent(base), fileSystem);
    for (;;) {
        const std::string newBase = candidate.lastPathComponent();
        const bool taken = std::any_of(names.begin(), names.end(), [&](const std::string &name) {
            return exists(directory.appendingPathComponent(rebased(name, base, newBase)), fileSystem);
        });
        if (!taken) {
            return newBase;
        }
        candidate = ExtractOperation::uniqueURL(candidate, fileSystem);
    }
}

} // namespace

void VolumeCommit::commit(const std::vector<std::string> &names, const std::string &base, OutputConflictPolicy policy,
                          const Url &directory, const Staging &staging, const VolumeHooks &hooks, JobResult &result,
                          const FileSystem &fileSystem) {
    // Looked up before anything moves: afterwards the new parts stand under the old names.
    const auto oldSet = ReplacedVolumeParts::find(directory, names.front());
    const Mode mode = modeFor(names, policy, directory, hooks, fileSystem);
    const std::string newBase = mode == Mode::rename ? freeBase(names, base, directory, fileSystem) : base;

    // The last point at which a cancel stops the job: from here the set is committed whole.
    JobControl::checkpointArchive();
    std::vector<itemmove::Placement> placements;
    for (const auto &name : names) {
        placements.push_back({fs::path(staging.url.path()) / name,
                              directory.appendingPathComponent(rebased(name, base, newBase)).path()});
    }
    const itemmove::TrashCopyReporting trashCopies(itemmove::asJobProgress(hooks.progress));
    moveOutputSetIn(placements, mode == Mode::replace, oldSet, result, fileSystem, hooks.confirmPermanentDeletion);
}

} // namespace kestro
