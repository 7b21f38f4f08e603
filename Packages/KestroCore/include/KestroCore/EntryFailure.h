#pragma once

#include <string>

#include "KestroCore/ArchiveError.h"
#include "KestroSupport/SharedString.h"

namespace kestro {

// An entry that failed without stopping the job.
struct EntryFailure {
    // The entry's path as shown to the user; shared with the listing's own where it comes from there, since an
    // archive may hold a great many long names that all fail.
    SharedString entryName;
    ArchiveError error;

    bool operator==(const EntryFailure &) const = default;
};

} // namespace kestro
