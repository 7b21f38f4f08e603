#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "KestroCore/VolumeSet.h"

namespace kestro {

// One name matched against a scheme.
struct VolumeSet::Match {
    std::string base;
    std::int64_t index = 0;
    // The number of digits of the part number as written, leading zeros included.
    std::size_t width = 0;
};

// One naming scheme: a whole-name expression whose first group is the base and whose second is the part number, and
// the text around the number from which a part name is made back.
struct VolumeSet::Pattern {
    Pattern(Kind kind, std::int64_t indexBase, const char *expression, bool ignoresCase, std::string_view separator,
            std::string_view suffix);

    // The six schemes in the order in which they are tried.
    static std::span<const Pattern> all();

    // Nothing unless the whole name matches and its part number fits a signed 64-bit integer.
    std::optional<Match> match(std::string_view name) const;
    // base + separator + the index zero-padded to `width` + suffix.
    std::string make(std::string_view base, std::int64_t index, std::size_t width) const;

    Kind kind;
    // The number of the first numbered part.
    std::int64_t indexBase;

private:
    re2::RE2 expression_;
    std::string_view separator_;
    std::string_view suffix_;
};

} // namespace kestro
