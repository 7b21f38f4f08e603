#pragma once

#include <string>

namespace kestro {

// An output written under another name or path than the one it had.
struct EntryRename {
    std::string from;
    std::string to;

    bool operator==(const EntryRename &) const = default;
};

} // namespace kestro
