#pragma once

#include <cstdint>
#include <optional>
#include <variant>

namespace kestro {

// The part of the compress sheet it opens on: the volumes (with a size to select; none means the default), the
// encryption or the advanced settings.
struct CompressSheetFocus {
    struct Volumes {
        std::optional<std::int64_t> bytes;
        bool operator==(const Volumes &) const = default;
    };
    struct Encryption {
        bool operator==(const Encryption &) const = default;
    };
    struct Advanced {
        bool operator==(const Advanced &) const = default;
    };

    std::variant<Volumes, Encryption, Advanced> value;

    static CompressSheetFocus volumes(std::optional<std::int64_t> bytes) { return {Volumes{bytes}}; }
    static CompressSheetFocus encryption() { return {Encryption{}}; }
    static CompressSheetFocus advanced() { return {Advanced{}}; }

    bool operator==(const CompressSheetFocus &) const = default;
};

} // namespace kestro
