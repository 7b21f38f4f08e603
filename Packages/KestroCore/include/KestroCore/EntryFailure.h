#pragma once

#include <string>

#include "KestroCore/ArchiveError.h"

namespace kestro {

// An entry that failed without stopping the job.
struct EntryFailure {
    // The entry's path as shown to the user.
    std::string entryName;
    ArchiveError error;

    bool operator==(const EntryFailure &) const = default;
};

} // namespace kestro
