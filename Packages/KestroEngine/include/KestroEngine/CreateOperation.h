#pragma once

#include <cstdint>
#include <vector>

#include "KestroCore/CreateOptions.h"
#include "KestroCore/CreatePlan.h"
#include "KestroCore/ExecutionPlan.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/CreateHooks.h"
#include "KestroEngine/CreateInventory.h"
#include "KestroEngine/DiskSpace.h"
#include "KestroEngine/InventoryReader.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Url.h"

namespace kestro {

// Creating a zip or 7z archive from files and folders.
struct CreateOperation {
    CreateOperation() = delete;

    // A cheap first look at the inputs, enough to choose an execution plan.
    struct WorkloadEstimate {
        std::int64_t totalBytes = 0;
        // Regular files only.
        std::int64_t entryCount = 0;
        std::int64_t largestBytes = 0;

        bool operator==(const WorkloadEstimate &) const = default;
    };

    // The flat, ordered list of what the inputs put into the archive. Every problem met is recorded in the
    // inventory; nothing is thrown.
    static CreateInventory inventory(const std::vector<Url> &inputs, const CreateOptions &options,
                                     const InventoryReader &reader = InventoryReader::standard());

    // Counts regular files and their bytes, returning as soon as either limit is reached. Never fails.
    static WorkloadEstimate estimateWorkload(const std::vector<Url> &inputs, std::int64_t stopAtBytes,
                                             std::int64_t stopAtEntries,
                                             const InventoryReader &reader = InventoryReader::standard());

    // The create job: inventory, disk-space check, staging, writing, commit and optional verification. Blocks on
    // the job's thread; throws `ArchiveError`. No staging folder survives it.
    static JobResult run(const CreatePlan &plan, const CreateHooks &hooks,
                         const DiskSpace::CapacityProvider &capacity, const ExecutionPlan &execution,
                         SevenZipDriver &driver, const FileSystem &fileSystem = FileSystem::standard(),
                         const InventoryReader &reader = InventoryReader::standard());
};

} // namespace kestro
