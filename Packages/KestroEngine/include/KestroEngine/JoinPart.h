#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestro {

// One part of a volume set as the join shows it: its file name and, when it is there and readable, its size.
struct JoinPart {
    std::string name;
    std::optional<std::int64_t> size;

    bool isPresent() const { return size.has_value(); }

    bool operator==(const JoinPart &) const = default;
};

} // namespace kestro
