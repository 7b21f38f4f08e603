#include "CreateCommit.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/JobControl.h"
#include "KestroSupport/Text.h"
#include "OutputSet.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

bool isVolumePartSuffix(std::string_view suffix) {
    return suffix.size() > 1 && suffix.front() == '.' &&
           std::all_of(suffix.begin() + 1, suffix.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What follows the planned name in each staged file of the new archive: "" for a single file, ".001", ".002" …
// for the parts of a volume set, in natural order. The pass's own work files ("<name>.tmp", ".farm" under an output
// named ".f") never count as output.
std::vector<std::string> producedSuffixes(const Staging &staging, const std::string &fileName) {
    std::vector<std::string> names;
    for (const auto &item : fs::directory_iterator(staging.url.path())) {
        std::string name = item.path().filename().string();
        if (name.starts_with(fileName) &&
            (name.size() == fileName.size() || isVolumePartSuffix(std::string_view(name).substr(fileName.size())))) {
            names.push_back(std::move(name));
        }
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return text::localizedStandardCompare(a, b) < 0;
    });
    std::vector<std::string> suffixes;
    for (const auto &name : names) {
        suffixes.push_back(name.substr(fileName.size()));
    }
    return suffixes;
}

bool anyTaken(const Url &folder, const std::string &base, const std::vector<std::string> &suffixes,
              const FileSystem &fileSystem) {
    return std::any_of(suffixes.begin(), suffixes.end(), [&](const std::string &suffix) {
        return fileSystem.isTaken(folder.appendingPathComponent(base + suffix).path());
    });
}

// Counts a base name as taken when any part of the new archive would collide under it, so that a renamed volume
// set never lands among the parts of another one.
class PartsTakenFileSystem : public FileSystem {
public:
    PartsTakenFileSystem(const FileSystem &real, const std::vector<std::string> &suffixes)
        : real_(real), suffixes_(suffixes) {}

    ItemKind kind(const fs::path &path) const override {
        const Url base = Url::fileUrl(path.string());
        return anyTaken(base.deletingLastPathComponent(), base.lastPathComponent(), suffixes_, real_) ? ItemKind::other
                                                                                                      : ItemKind::none;
    }

private:
    const FileSystem &real_;
    const std::vector<std::string> &suffixes_;
};

ConflictDecision decide(OutputConflictPolicy policy, const CreateHooks &hooks, const Url &planned) {
    switch (policy) {
    case OutputConflictPolicy::replace:
        return ConflictDecision::overwrite;
    case OutputConflictPolicy::rename:
        return ConflictDecision::rename;
    case OutputConflictPolicy::ask:
        return hooks.resolveOutputConflict ? hooks.resolveOutputConflict(planned) : ConflictDecision::rename;
    }
    return ConflictDecision::rename;
}

} // namespace

void CreateCommit::commit(const CreatePlan &plan, const Staging &staging, const CreateHooks &hooks, JobResult &result,
                          const FileSystem &fileSystem) {
    const std::string fileName = plan.outputURL.lastPathComponent();
    const Url folder = plan.outputURL.deletingLastPathComponent();
    const auto suffixes = producedSuffixes(staging, fileName);
    if (suffixes.empty()) {
        const EngineID engine =
            plan.options.format == ArchiveFormat::sevenZip ? EngineID::sevenZip : EngineID::libarchive;
        throw ArchiveError::engineFailed(engine, -1, "no output produced");
    }

    // Looked up before anything moves: afterwards the new parts stand under the old names.
    const bool isVolumeSet = isVolumePartSuffix(suffixes.front());
    const auto replacedParts =
        isVolumeSet ? ReplacedVolumeParts::find(folder, fileName + suffixes.front()) : ReplacedVolumeParts();
    std::string base = fileName;
    bool overwriting = false;
    if (anyTaken(folder, fileName, suffixes, fileSystem)) {
        switch (decide(plan.options.existingOutput, hooks, plan.outputURL)) {
        case ConflictDecision::overwrite:
            overwriting = true;
            break;
        case ConflictDecision::rename:
            base = ExtractOperation::uniqueURL(plan.outputURL, PartsTakenFileSystem(fileSystem, suffixes))
                       .lastPathComponent();
            break;
        case ConflictDecision::skip:
        case ConflictDecision::cancel:
            throw ArchiveError::cancelled();
        }
    }

    // The last point at which a cancel stops the job: from here the archive, or the whole volume set, is
    // committed as one, and an old set is replaced whole or not at all.
    JobControl::checkpoint();
    std::vector<itemmove::Placement> placements;
    for (const auto &suffix : suffixes) {
        placements.push_back(
            {fs::path(staging.url.path()) / (fileName + suffix), folder.appendingPathComponent(base + suffix).path()});
    }
    const itemmove::TrashCopyReporting trashCopies(itemmove::asJobProgress(hooks.progress));
    moveOutputSetIn(placements, overwriting, replacedParts, result, fileSystem, hooks.confirmPermanentDeletion);
}

} // namespace kestro
