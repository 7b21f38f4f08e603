#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// What extracting does when a target file already exists: ask through the conflict hook, replace it, keep it and
// record the entry as skipped, or write under a new unique name.
enum class ConflictPolicy { ask, overwrite, skip, rename };

template <> struct EnumNames<ConflictPolicy> {
    static constexpr std::array<std::pair<ConflictPolicy, std::string_view>, 4> names{{
        {ConflictPolicy::ask, "ask"},
        {ConflictPolicy::overwrite, "overwrite"},
        {ConflictPolicy::skip, "skip"},
        {ConflictPolicy::rename, "rename"},
    }};
};

// The localisation key of the policy's picker label.
inline std::string termKey(ConflictPolicy policy) {
    return "term.conflict." + std::string(rawValue(policy));
}

} // namespace kestro
