#pragma once

#include <cstdint>
#include <limits>

namespace kestro {

// Entries by their index in the archive, from `first` up to but not including `end`; every entry by default.
struct IndexRange {
    std::int64_t first = 0;
    std::int64_t end = std::numeric_limits<std::int64_t>::max();

    bool contains(std::int64_t index) const { return index >= first && index < end; }

    bool operator==(const IndexRange &) const = default;
};

} // namespace kestro
