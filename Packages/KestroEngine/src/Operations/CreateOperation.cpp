/*
 * Runs a whole create job, from the plan to the finished result. It checks the plan and takes the
 * inventory before changing the disk, then makes the output folder, checks the room and works in a
 * staging folder. One of two passes fills the staged archive, and the commit follows after a last
 * check for cancellation. The result starts with what the inventory found and is handed by
 * reference through the pass and the commit. If a step throws before the archive is in place, new
 * output folders are removed as far as they are empty.
 */
#include "KestroEngine/CreateOperation.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/Staging.h"
#include "KestroSupport/Log.h"
#include "Operations/CreateBackend.h"
#include "Operations/CreateCommit.h"
#include "Operations/CreateLibarchivePass.h"
#include "Operations/CreateSevenZipPass.h"
#include "Operations/StagedWork.h"
#include "Safety/UserFolders.h"

namespace kestro {

namespace {

// The folders that the run made for its output. Unless the run ends with the archive in place, they are removed
// again, innermost first, as far as they are still empty.
class CreatedFolders {
public:
    // Notes the missing folders before making them, since afterwards they could not be told from
    // older ones. For "/a/b/c" with just "/a" present, created_ becomes "/a/b/c", "/a/b", the
    // order in which the destructor removes them.
    CreatedFolders(const Url &folder, const FileSystem &fileSystem) {
        const std::filesystem::path target = folder.path();
        for (std::filesystem::path missing = target;
             !missing.empty() && fileSystem.kind(missing) == FileSystem::ItemKind::none;
             missing = missing.parent_path()) {
            created_.push_back(missing);
            // The root is its own parent, so without this test a root reported as missing would
            // loop for ever.
            if (missing == missing.parent_path()) {
                break;
            }
        }
        if (const std::error_code error = createUserFolders(target)) {
            throw ErrorClassifier::classify(error, target.native());
        }
    }
    ~CreatedFolders() {
        for (const auto &folder : created_) {
            std::error_code ignored;
            // A folder that still holds something is not removed, and the ones further out then
            // hold it, so the loop ends there.
            if (!std::filesystem::remove(folder, ignored)) {
                return;
            }
        }
    }
    CreatedFolders(const CreatedFolders &) = delete;
    CreatedFolders &operator=(const CreatedFolders &) = delete;

    void keep() { created_.clear(); }

private:
    std::vector<std::filesystem::path> created_;
};

// A thread count set in the options wins; otherwise the execution plan's count is used, and
// without one the field stays unset.
CreateOptions withEffectiveThreads(CreateOptions options, const ExecutionPlan &execution) {
    if (!options.threads) {
        if (const auto threads = execution.encoderThreads()) {
            options.threads = static_cast<int>(*threads);
        }
    }
    return options;
}

JobResult startingResult(const CreateInventory &inventory) {
    JobResult result;
    result.failures = inventory.failures;
    result.skipped = inventory.skipped;
    result.renamed = inventory.renamed;
    result.excludedItems = inventory.excludedMetadataCount + inventory.excludedByRuleCount;
    return result;
}

void writeAndCommit(const CreatePlan &plan, const CreateInventory &inventory, const Staging &staging,
                    const CreateHooks &hooks, SevenZipDriver &driver, const FileSystem &fileSystem, JobResult &result) {
    const Url staged = staging.url.appendingPathComponent(plan.fileName());
    if (createbackend::usesSevenZip(plan.options, inventory.entries.size())) {
        CreateSevenZipPass::writeWithSevenZip(plan, inventory, staged, staging, hooks, driver, result, fileSystem);
    } else {
        createlibarchive::write(plan, inventory, staged, hooks, result);
    }
    // The last point here at which a cancelled job can stop before the commit begins.
    JobControl::checkpointArchive();
    CreateCommit::commit(plan, staging, hooks, result, fileSystem);
}

} // namespace

JobResult CreateOperation::run(const CreatePlan &givenPlan, const CreateHooks &hooks,
                               const DiskSpace::CapacityProvider &capacity, const ExecutionPlan &execution,
                               SevenZipDriver &driver, const FileSystem &fileSystem, const InventoryReader &reader) {
    const auto start = std::chrono::steady_clock::now();
    CreatePlan plan = givenPlan;
    plan.options = withEffectiveThreads(plan.options, execution);

    if (std::find(creatableFormats.begin(), creatableFormats.end(), plan.options.format) == creatableFormats.end()) {
        throw ArchiveError::unsupportedFormat(std::string(preferredExtension(plan.options.format)));
    }
    if (plan.inputs.empty()) {
        throw ArchiveError::notFound("");
    }
    const CreateInventory inventory = CreateOperation::inventory(plan.inputs, plan.options, reader);
    // Failures beside usable entries do not stop the job. With no entry at all, the first failure
    // says more than a plain not-found error, which is left for the case where everything was
    // excluded or skipped.
    if (inventory.entries.empty()) {
        if (!inventory.failures.empty()) {
            throw inventory.failures.front().error;
        }
        throw ArchiveError::notFound(plan.inputs.front().path());
    }

    const Url outputFolder = plan.outputDirectory();
    CreatedFolders createdFolders(outputFolder, fileSystem);
    // The room is judged by the uncompressed size of the sources, as the compressed size is not
    // known yet.
    const DiskSpace::Room room = DiskSpace::ensure(inventory.totalBytes, outputFolder, capacity);
    const Staging staging = Staging::make(outputFolder, fileSystem);
    JobResult result = startingResult(inventory);
    runStaged(
        staging, plan.outputURL.path(),
        [&] { writeAndCommit(plan, inventory, staging, hooks, driver, fileSystem, result); }, room);
    // From here the archive is in place, so an error in the verification leaves the folders alone.
    createdFolders.keep();

    if (plan.options.verifyAfterCreate && !result.outputURLs.empty()) {
        result.verification = CreateCommit::verify(result.outputURLs.front(), plan.options.password, execution, driver);
    }
    result.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Cut to whole milliseconds, so 1.2345 seconds are logged as 1234ms.
    const auto milliseconds = static_cast<long long>(result.duration * 1000);
    Log::job().info(
        "Created " + Log::fileToken(plan.outputURL) + " entries=" + std::to_string(result.succeededEntries) +
        " failures=" + std::to_string(result.failures.size()) + " in " + std::to_string(milliseconds) + "ms");
    return result;
}

} // namespace kestro
