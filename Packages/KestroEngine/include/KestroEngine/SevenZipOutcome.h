#pragma once

#include <cstdint>
#include <string>

namespace kestro {

// What one run of the 7zz tool returned, before anyone judged it.
struct SevenZipOutcome {
    std::int32_t exitCode = 0;
    // Standard output, then a line feed and standard error when that is not empty.
    std::string output;
    bool timedOut = false;

    bool operator==(const SevenZipOutcome &) const = default;
};

} // namespace kestro
