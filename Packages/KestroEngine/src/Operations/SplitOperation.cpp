#include "KestroEngine/SplitOperation.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>

#include "BlockCopy.h"
#include "KestroCore/VolumeSize.h"
#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/Staging.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/UniqueFd.h"
#include "NewFile.h"
#include "StagedWork.h"
#include "VolumeCommit.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

std::int64_t sourceSize(const Url &source) {
    std::error_code error;
    const fs::file_status status = fs::status(source.path(), error);
    if (error) {
        throw ErrorClassifier::classify(error, source.path());
    }
    if (!fs::is_regular_file(status)) {
        throw ArchiveError::unsupportedFormat(source.lastPathComponent());
    }
    const auto size = fs::file_size(source.path(), error);
    if (error) {
        throw ErrorClassifier::classify(error, source.path());
    }
    return static_cast<std::int64_t>(size);
}

// Writes every part into the staging folder, reading the source once from start to end.
void writeParts(const SplitPlan &plan, std::int64_t size, const std::vector<std::string> &names, const Staging &staging,
                const VolumeHooks &hooks) {
    const UniqueFd source = openForReading(plan.source.path());
    BlockCopy copier;
    std::int64_t written = 0;
    const auto partCount = static_cast<std::int64_t>(names.size());
    for (std::int64_t index = 0; index < partCount; ++index) {
        JobControl::checkpointArchive();
        const std::string &name = names[static_cast<std::size_t>(index)];
        NewFile part = NewFile::inStaging(staging, name);
        const std::int64_t partLength = std::min(plan.volumeBytes, size - written);
        const std::int64_t copied = copier.copy(source.get(), part.descriptor(), partLength, [&](std::int64_t piece) {
            written += piece;
            if (hooks.progress) {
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

// After a replace, the parts of the old set beyond the new ones ("name.004" when the new set ends at "name.003",
// or every part of an old set numbered with more digits) would make one mixed set with the new parts.
void removeStaleParts(const Url &directory, const std::string &base, const std::vector<Url> &committed) {
    std::set<std::string> kept;
    for (const auto &url : committed) {
        kept.insert(url.lastPathComponent());
    }
    const std::string prefix = base + ".";
    for (const auto &item : fs::directory_iterator(directory.path())) {
        const std::string name = item.path().filename().string();
        if (kept.contains(name) || !name.starts_with(prefix) || item.is_directory()) {
            continue;
        }
        const std::string number = name.substr(prefix.size());
        const bool isPartNumber = number.size() >= 3 && std::all_of(number.begin(), number.end(),
                                                                    [](char c) { return c >= '0' && c <= '9'; });
        if (isPartNumber) {
            fs::remove(item.path());
        }
    }
}

} // namespace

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
    const std::int64_t size = sourceSize(plan.source);
    DiskSpace::ensure(size, plan.outputDirectory, capacity);
    const std::vector<std::string> names = partNames(plan, size);
    const Staging staging = Staging::make(plan.outputDirectory, fileSystem);

    JobResult result;
    runStaged(staging, plan.outputDirectory.path(), [&] {
        writeParts(plan, size, names, staging, hooks);
        const auto outcome = VolumeCommit::commit(names, plan.baseName(), plan.existingOutput, plan.outputDirectory,
                                                  staging, hooks, result, fileSystem);
        if (outcome.replaced) {
            removeStaleParts(plan.outputDirectory, outcome.base, result.outputURLs);
        }
    });

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    result.succeededEntries = static_cast<std::int64_t>(names.size());
    result.duration = elapsed.count();
    Log::job().info("Split " + Log::fileToken(plan.source) + " into " + std::to_string(names.size()) + " parts in " +
                    std::to_string(static_cast<long long>(elapsed.count() * 1000)) + "ms");
    return result;
}

} // namespace kestro
