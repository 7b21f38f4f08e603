/*
 * Joins the numbered parts of a split archive into one file by copying them end to end. A scan
 * derives the set from the first part's name and its folder's contents, and the order it gives the
 * parts is the order of their bytes in the output. The run refuses an unknown or incomplete set,
 * or an output that is itself a part, before it creates a staging folder. The joined file is
 * written in staging and only then committed to the output folder.
 */
#include "KestroEngine/JoinOperation.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <string>
#include <system_error>

#include "BlockCopy.h"
#include "KestroCore/VolumeSize.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/Staging.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/Text.h"
#include "NewFile.h"
#include "Safety/RegularFile.h"
#include "StagedWork.h"
#include "VolumeCommit.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

// An error ends the listing instead of being thrown: a folder that cannot be opened gives no
// names, and one that fails midway gives those read so far.
std::vector<std::string> namesIn(const Url &folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator item(folder.path(), error), end; !error && item != end; item.increment(error)) {
        names.push_back(item->path().filename().string());
    }
    return names;
}

// Admits only the kinds that writeJoined may lay end to end; scan returns nothing for others,
// which run reports as an unsupported format.
bool isJoinable(VolumeSet::Kind kind) {
    return kind == VolumeSet::Kind::sevenZip || kind == VolumeSet::Kind::zipNumbered ||
           kind == VolumeSet::Kind::rawSplit;
}

// Empty when the size cannot be read, so that scan can still list the part.
std::optional<std::int64_t> sizeOf(const fs::path &path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(size);
}

// Replacing or renaming over a part would destroy the input it is made from, whatever the path's spelling.
bool isOneOfTheParts(const Url &output, const Url &folder, const JoinOperation::Scan &scan) {
    return std::any_of(scan.parts.begin(), scan.parts.end(), [&](const JoinPart &part) {
        std::error_code error;
        // Compares the files' identity rather than the text of their paths. An error counts as no
        // match, so an output that does not exist yet passes.
        return fs::equivalent(output.path(), fs::path(folder.path()) / part.name, error);
    });
}

// Copies the parts in scan's order, with one part open at a time. `total` comes from the sizes
// scan noted, while `written` counts the bytes actually copied.
void writeJoined(const JoinOperation::Scan &scan, const Url &folder, const Staging &staging, const std::string &name,
                 const VolumeHooks &hooks) {
    NewFile joined = NewFile::inStaging(staging, name);
    BlockCopy copier;
    std::int64_t written = 0;
    const auto partCount = static_cast<std::int64_t>(scan.parts.size());
    const std::int64_t total = scan.totalBytes();
    for (std::int64_t index = 0; index < partCount; ++index) {
        JobControl::checkpointArchive();
        const std::string &name = scan.parts[static_cast<std::size_t>(index)].name;
        const UniqueFd part = openRegularFile((fs::path(folder.path()) / name).string());
        // The limit is the largest possible one, so the size noted by scan does not bound the
        // copy. With parts of 100, 100 and 50 bytes, halfway through the second the report says
        // 150 of 250 bytes and 1 of 3 entries: `index` counts the parts finished before this one.
        copier.copy(part.get(), joined.descriptor(), INT64_MAX, [&](std::int64_t piece) {
            written += piece;
            if (hooks.progress) {
                hooks.progress({.completedBytes = written,
                                .totalBytes = total,
                                .completedEntries = index,
                                .totalEntries = partCount,
                                .currentEntryName = name});
            }
        });
    }
    // Closed before returning, because run commits the file by its name straight afterwards.
    joined.close();
}

} // namespace

// Without a given output, the joined file goes beside the first part under the name derived from
// it. If no name can be derived, the output is the first part's own path, which run refuses when
// that part belongs to the set.
JoinPlan::JoinPlan(Url firstPart, std::optional<Url> outputURL, OutputConflictPolicy existingOutput)
    : firstPart(firstPart), outputURL(firstPart), existingOutput(existingOutput) {
    if (outputURL) {
        this->outputURL = std::move(*outputURL);
    } else {
        const std::string partName = firstPart.lastPathComponent();
        this->outputURL = firstPart.deletingLastPathComponent().appendingPathComponent(
            VolumeSize::joinedName(partName).value_or(partName));
    }
}

std::int64_t JoinOperation::Scan::totalBytes() const {
    // The 64-bit start value makes the whole sum 64-bit. A part of unknown size adds 0, so sizes
    // of 100, unknown and 50 give 150; run uses the total only after the completeness check.
    return std::accumulate(parts.begin(), parts.end(), std::int64_t{0},
                           [](std::int64_t sum, const JoinPart &part) { return sum + part.size.value_or(0); });
}

std::optional<JoinOperation::Scan> JoinOperation::scan(const Url &firstPart) {
    const Url folder = firstPart.deletingLastPathComponent();
    auto volumeSet = VolumeSet::detect(firstPart.lastPathComponent(), namesIn(folder));
    if (!volumeSet || !isJoinable(volumeSet->kind)) {
        return std::nullopt;
    }
    std::vector<std::string> names = volumeSet->parts;
    // Missing parts are listed too, so that a caller sees the gaps at their place in the order.
    // The names are copied because the set itself is moved into the scan below.
    names.insert(names.end(), volumeSet->missing.begin(), volumeSet->missing.end());
    std::stable_sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return text::localizedStandardCompare(a, b) < 0;
    });

    Scan scan{.volumeSet = std::move(*volumeSet), .parts = {}};
    for (auto &name : names) {
        const auto &missing = scan.volumeSet.missing;
        const bool isMissing = std::find(missing.begin(), missing.end(), name) != missing.end();
        const auto size = isMissing ? std::nullopt : sizeOf(fs::path(folder.path()) / name);
        // The name is moved last, after the search and the size lookup have used it.
        scan.parts.push_back({.name = std::move(name), .size = size});
    }
    return scan;
}

JobResult JoinOperation::run(const JoinPlan &plan, const VolumeHooks &hooks,
                             const DiskSpace::CapacityProvider &capacity, const FileSystem &fileSystem) {
    const auto start = std::chrono::steady_clock::now();
    const auto found = scan(plan.firstPart);
    if (!found) {
        throw ArchiveError::unsupportedFormat(plan.firstPart.lastPathComponent());
    }
    if (!found->isComplete()) {
        throw ArchiveError::missingVolume(found->volumeSet.missing);
    }
    const Url partsFolder = plan.firstPart.deletingLastPathComponent();
    // Must come before the commit, whose conflict policy could otherwise replace a part with the
    // output.
    if (isOneOfTheParts(plan.outputURL, partsFolder, *found)) {
        throw ArchiveError::engineFailed(EngineID::libarchive, -1, "output is a part of the set");
    }
    const Url outputFolder = plan.outputURL.deletingLastPathComponent();
    const std::string outputName = plan.outputURL.lastPathComponent();
    // Room is needed for the full joined size, since the parts stay in place while the output is
    // written.
    const DiskSpace::Room room = DiskSpace::ensure(found->totalBytes(), outputFolder, capacity);
    const Staging staging = Staging::make(outputFolder, fileSystem);

    JobResult result;
    runStaged(
        staging, outputFolder.path(),
        [&] {
            writeJoined(*found, partsFolder, staging, outputName, hooks);
            VolumeCommit::commit({outputName}, outputName, plan.existingOutput, outputFolder, staging, hooks, result,
                                 fileSystem);
        },
        room);

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Set after the staged work, replacing any count the commit left: the result counts the parts
    // joined, not the single file made.
    result.succeededEntries = static_cast<std::int64_t>(found->parts.size());
    result.duration = elapsed.count();
    Log::job().info("Joined " + std::to_string(found->parts.size()) + " parts into " + Log::fileToken(plan.outputURL) +
                    " in " + std::to_string(static_cast<long long>(elapsed.count() * 1000)) + "ms");
    return result;
}

} // namespace kestro
