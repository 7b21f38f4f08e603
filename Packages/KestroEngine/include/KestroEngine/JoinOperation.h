#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "KestroCore/JobResult.h"
#include "KestroCore/VolumeSet.h"
#include "KestroEngine/DiskSpace.h"
#include "KestroEngine/JoinPart.h"
#include "KestroEngine/JoinPlan.h"
#include "KestroEngine/VolumeHooks.h"
#include "KestroSupport/FileSystem.h"

namespace kestro {

// Putting numbered volumes ("name.001", "name.002", ...) back together into one file.
struct JoinOperation {
    JoinOperation() = delete;

    // The set that a first part belongs to, with every part present or missing in natural name order.
    struct Scan {
        VolumeSet volumeSet;
        std::vector<JoinPart> parts;

        // The sizes of the parts that have one.
        std::int64_t totalBytes() const;
        bool isComplete() const { return volumeSet.isComplete(); }

        bool operator==(const Scan &) const = default;
    };

    // Nothing when the file is not the first part of a set that joining can handle (numbered ".001" parts only).
    // Never throws.
    static std::optional<Scan> scan(const Url &firstPart);

    // Concatenates the parts in a staging folder and moves the result to the plan's output under its policy.
    // Refuses a missing part and an output that is one of the set's own parts before writing anything. Throws
    // `ArchiveError` only, and leaves no staging folder behind on any way out.
    static JobResult run(const JoinPlan &plan, const VolumeHooks &hooks = {},
                         const DiskSpace::CapacityProvider &capacity = {},
                         const FileSystem &fileSystem = FileSystem::standard());
};

} // namespace kestro
