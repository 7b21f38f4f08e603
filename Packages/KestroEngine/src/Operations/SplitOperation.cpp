/*
 * Cuts one file into parts of `volumeBytes` each, the last one holding what remains. `run` opens
 * and measures the source, checks the room, fixes the part names and makes a staging folder;
 * `writeParts` then fills that folder and `VolumeCommit` takes over from there. Both work from the
 * same list of names, and both run inside `runStaged`, which turns their failures into
 * `ArchiveError` and removes the folder either way.
 */
#include "KestroEngine/SplitOperation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "BlockCopy.h"
#include "KestroCore/VolumeSize.h"
#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/Staging.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/UniqueFd.h"
#include "NewFile.h"
#include "Safety/RegularFile.h"
#include "StagedWork.h"
#include "VolumeCommit.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

struct OpenSource {
    UniqueFd file;
    std::int64_t size = 0;
};

// The source is opened once and measured through that descriptor, so the file that is measured is the file that is
// read. A link, a folder, a FIFO or a device is not split.
OpenSource openSource(const Url &source) {
    OpenSource opened;
    try {
        opened.file = openRegularFile(source.path());
    } catch (const std::system_error &error) {
        // These two codes mean that the path is nothing to split, so the error names only the
        // file; other failures are classified with the full path.
        if (error.code() == std::errc::too_many_symbolic_link_levels || error.code() == std::errc::invalid_argument) {
            throw ArchiveError::unsupportedFormat(source.lastPathComponent());
        }
        throw ErrorClassifier::classify(error.code(), source.path());
    }
    struct stat status {};
    if (::fstat(opened.file.get(), &status) != 0) {
        throw ErrorClassifier::classify(std::error_code(errno, std::generic_category()), source.path());
    }
    opened.size = static_cast<std::int64_t>(status.st_size);
    return opened;
}

// Writes every part into the staging folder, reading the source once from start to end.
void writeParts(const SplitPlan &plan, const OpenSource &source, const std::vector<std::string> &names,
                const Staging &staging, const VolumeHooks &hooks) {
    const std::int64_t size = source.size;
    BlockCopy copier;
    std::int64_t written = 0;
    const auto partCount = static_cast<std::int64_t>(names.size());
    for (std::int64_t index = 0; index < partCount; ++index) {
        JobControl::checkpointArchive();
        const std::string &name = names[static_cast<std::size_t>(index)];
        NewFile part = NewFile::inStaging(staging, name);
        // A source of 250 bytes with 100-byte volumes gives lengths of 100, 100 and 50, as
        // `written` stands at 0, 100 and 200.
        const std::int64_t partLength = std::min(plan.volumeBytes, size - written);
        // No offset is passed, so each copy has to go on where the last one left the source's
        // descriptor.
        const std::int64_t copied =
            copier.copy(source.file.get(), part.descriptor(), partLength, [&](std::int64_t piece) {
                // This must advance even when no progress hook is set, because the next part's
                // length is worked out from it.
                written += piece;
                if (hooks.progress) {
                    // `completedEntries` counts the parts finished before this one, so while the
                    // last of three is written it says 2 of 3.
                    hooks.progress({.completedBytes = written,
                                    .totalBytes = size,
                                    .completedEntries = index,
                                    .totalEntries = partCount,
                                    .currentEntryName = name});
                }
            });
        part.close();
        // The source shrank after it was measured: the set would not put the file back together.
        if (copied < partLength) {
            throw ArchiveError::engineFailed(EngineID::libarchive, -1, "source ended early");
        }
    }
}

} // namespace

// Numbers run from 1 to `count`, while `writeParts` indexes from 0, so `names[0]` is part 1. The
// volume size is not checked here; `run` does that before it calls.
std::vector<std::string> SplitOperation::partNames(const SplitPlan &plan, std::int64_t sourceSize) {
    const std::int64_t count = VolumeSize::partCount(sourceSize, plan.volumeBytes);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (std::int64_t index = 1; index <= count; ++index) {
        names.push_back(VolumeSize::partName(plan.baseName(), index, count));
    }
    return names;
}

JobResult SplitOperation::run(const SplitPlan &plan, const VolumeHooks &hooks,
                              const DiskSpace::CapacityProvider &capacity, const FileSystem &fileSystem) {
    const auto start = std::chrono::steady_clock::now();
    if (plan.volumeBytes < VolumeSize::minimumVolumeBytes) {
        throw ArchiveError::engineFailed(EngineID::libarchive, -1, "volume size below minimum");
    }
    const OpenSource source = openSource(plan.source);
    const std::int64_t size = source.size;
    // The parts together hold as many bytes as the source, so its size is the room to ask for.
    // `room` is kept because `runStaged` takes its figures from it if the destination fills up
    // later.
    const DiskSpace::Room room = DiskSpace::ensure(size, plan.outputDirectory, capacity);
    const std::vector<std::string> names = partNames(plan, size);
    // Made only after the checks and the names, so that a failure in those leaves no folder
    // behind; from here on `runStaged` does the removal.
    const Staging staging = Staging::make(plan.outputDirectory, fileSystem);

    JobResult result;
    runStaged(
        staging, plan.outputDirectory.path(),
        [&] {
            writeParts(plan, source, names, staging, hooks);
            // The commit belongs inside the staged work: the staging folder is removed as soon as
            // this lambda returns, so the parts must have left it by then.
            VolumeCommit::commit(names, plan.baseName(), plan.existingOutput, plan.outputDirectory, staging, hooks,
                                 result, fileSystem);
        },
        room);

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    result.succeededEntries = static_cast<std::int64_t>(names.size());
    result.duration = elapsed.count();
    Log::job().info("Split " + Log::fileToken(plan.source) + " into " + std::to_string(names.size()) + " parts in " +
                    std::to_string(static_cast<long long>(elapsed.count() * 1000)) + "ms");
    return result;
}

} // namespace kestro
