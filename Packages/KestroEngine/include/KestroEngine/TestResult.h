#pragma once

#include <cstdint>
#include <vector>

#include "KestroCore/EngineID.h"
#include "KestroCore/EntryFailure.h"

namespace kestro {

// The outcome of an integrity test that ran to its end.
struct TestResult {
    // The number of entries in the listing that was tested, whichever backend tested.
    std::int64_t checkedEntries = 0;
    // One per entry that failed, in the order found, or a single one under the archive's file name when the
    // failure names no entry.
    std::vector<EntryFailure> failures;
    EngineID engine = EngineID::libarchive;
    // Seconds from the start of the test to its result.
    double duration = 0;

    bool isOK() const { return failures.empty(); }

    bool operator==(const TestResult &) const = default;
};

} // namespace kestro
