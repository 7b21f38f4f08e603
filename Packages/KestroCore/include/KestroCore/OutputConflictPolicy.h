#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// What a create, split or join does when its output file already exists: ask through the operation's hook,
// replace the file, or write under the first free numbered name beside it.
enum class OutputConflictPolicy { ask, replace, rename };

template <> struct EnumNames<OutputConflictPolicy> {
    static constexpr std::array<std::pair<OutputConflictPolicy, std::string_view>, 3> names{{
        {OutputConflictPolicy::ask, "ask"},
        {OutputConflictPolicy::replace, "replace"},
        {OutputConflictPolicy::rename, "rename"},
    }};
};

} // namespace kestro
