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
    // The tool ran confined, reaching only files that the program had found the user can read: a read it was refused
    // is the confinement's refusal of a file the program did not grant, never the user's permission problem.
    bool confined = false;

    bool operator==(const SevenZipOutcome &) const = default;
};

} // namespace kestro
