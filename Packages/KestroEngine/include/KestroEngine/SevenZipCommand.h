#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestro {

// One run of the 7zz tool: its arguments and the password it reads from its standard input. Passwords never go
// into the arguments, which other users can read while the tool runs.
struct SevenZipCommand {
    std::vector<std::string> arguments;
    // Written to the tool's standard input, followed by a line feed, when present.
    std::optional<std::string> password;

    bool operator==(const SevenZipCommand &) const = default;
};

} // namespace kestro
