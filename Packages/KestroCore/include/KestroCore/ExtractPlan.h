#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "KestroCore/ConflictPolicy.h"
#include "KestroCore/EntrySelection.h"
#include "KestroSupport/Url.h"

namespace kestro {

// One extraction as the planner settled it.
struct ExtractPlan {
    Url archive;
    Url destinationDirectory;
    // The single top-level folder removed from the entry paths; none when nothing is flattened.
    std::optional<std::string> flattenedRoot;
    EntrySelection selection;
    ConflictPolicy conflictPolicy = ConflictPolicy::ask;
    // Bytes expected to be written.
    std::int64_t estimatedBytes = 0;
    // Entries other than folders that will be extracted.
    std::int64_t entryCount = 0;

    bool operator==(const ExtractPlan &) const = default;
};

} // namespace kestro
