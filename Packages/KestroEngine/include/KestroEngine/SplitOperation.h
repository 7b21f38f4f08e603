#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KestroCore/JobResult.h"
#include "KestroEngine/DiskSpace.h"
#include "KestroEngine/SplitPlan.h"
#include "KestroEngine/VolumeHooks.h"
#include "KestroSupport/FileSystem.h"

namespace kestro {

// Cutting one file into numbered volumes ("name.001", "name.002", ...) in an output folder.
struct SplitOperation {
    SplitOperation() = delete;

    // Writes the parts into a staging folder and moves them to their final names under the plan's output policy.
    // Replacing an existing set also removes that set's other parts of the same name, so no mixed set remains.
    // A source that ends before its measured size fails the job. Returns one output URL per part; throws
    // `ArchiveError` only, and leaves no staging folder behind on any way out.
    static JobResult run(const SplitPlan &plan, const VolumeHooks &hooks = {},
                         const DiskSpace::CapacityProvider &capacity = {},
                         const FileSystem &fileSystem = FileSystem::standard());

    // The names of the parts, in order; one part for an empty source.
    static std::vector<std::string> partNames(const SplitPlan &plan, std::int64_t sourceSize);
};

} // namespace kestro
