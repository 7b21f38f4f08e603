#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// An entry a job left out, and why.
struct EntrySkip {
    enum class Reason {
        userSkipped,          // left out at the user's request
        unsafePath,           // refused by the path-safety check
        unsupportedEntryType, // neither file, folder nor link
        conflictSkipped,      // the target existed and the conflict was settled by skipping it
    };

    std::string entryName;
    Reason reason = Reason::userSkipped;

    bool operator==(const EntrySkip &) const = default;
};

template <> struct EnumNames<EntrySkip::Reason> {
    static constexpr std::array<std::pair<EntrySkip::Reason, std::string_view>, 4> names{{
        {EntrySkip::Reason::userSkipped, "userSkipped"},
        {EntrySkip::Reason::unsafePath, "unsafePath"},
        {EntrySkip::Reason::unsupportedEntryType, "unsupportedEntryType"},
        {EntrySkip::Reason::conflictSkipped, "conflictSkipped"},
    }};
};

} // namespace kestro
