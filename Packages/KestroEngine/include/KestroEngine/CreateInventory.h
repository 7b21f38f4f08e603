#pragma once

#include <cstdint>
#include <vector>

#include "KestroCore/EntryFailure.h"
#include "KestroCore/EntryRename.h"
#include "KestroCore/EntrySkip.h"
#include "KestroEngine/CreateEntry.h"

namespace kestro {

// Everything a create job will archive, in archive order, with what was renamed, left out or unreadable.
struct CreateInventory {
    std::vector<CreateEntry> entries;
    // Sum of the regular files' sizes.
    std::int64_t totalBytes = 0;
    // The part of `totalBytes` in files whose extension marks them as already compressed.
    std::int64_t precompressedBytes = 0;
    std::vector<EntryRename> renamed;
    std::vector<EntrySkip> skipped;
    std::vector<EntryFailure> failures;
    std::int64_t excludedMetadataCount = 0;
    std::int64_t excludedByRuleCount = 0;

    std::int64_t fileCount() const;
    double precompressedShare() const;
    std::int64_t largestBytes() const;
    // At least half of the bytes are already compressed.
    bool suggestsStore() const;

    bool operator==(const CreateInventory &) const = default;
};

} // namespace kestro
