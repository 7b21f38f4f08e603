#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    // What earlier runs of this extraction made (a retry of its failed entries writes into it): a staged folder
    // meeting a folder among them, or a folder inside one, is merged into it instead of asked about.
    std::vector<Url> ownFolders = {};
    // Of the bytes expected, the holes of sparse entries: written as holes, they take no room on disk.
    std::int64_t holeBytes = 0;

    bool operator==(const ExtractPlan &) const = default;
};

} // namespace kestro
