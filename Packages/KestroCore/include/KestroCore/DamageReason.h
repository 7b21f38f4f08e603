#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// What kind of damage makes an archive unreadable.
enum class DamageReason { headerCorrupt, unexpectedEOF, truncated };

template <> struct EnumNames<DamageReason> {
    static constexpr std::array<std::pair<DamageReason, std::string_view>, 3> names{{
        {DamageReason::headerCorrupt, "headerCorrupt"},
        {DamageReason::unexpectedEOF, "unexpectedEOF"},
        {DamageReason::truncated, "truncated"},
    }};
};

} // namespace kestro
