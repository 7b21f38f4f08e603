#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// What one run of the 7zz tool returned, before anyone judged it.
struct SevenZipOutcome {
    std::int32_t exitCode = 0;
    // Standard output, then a line feed and standard error when that is not empty.
    std::string output;
    bool timedOut = false;
    // Selected entry names that could not be handed to the tool (a name holding a line feed); each is a failure
    // of its own entry, whatever the exit status says.
    std::vector<std::string> refusedNames{};

    bool operator==(const SevenZipOutcome &) const = default;
};

} // namespace kestro
