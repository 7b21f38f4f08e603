#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// What kind of damage makes an archive unreadable. `exceedsLimits` is no damage but its like for the reader: the
// headers hold more entries or longer names than one archive may cost the program, and are not read on.
enum class DamageReason { headerCorrupt, unexpectedEOF, truncated, exceedsLimits };

template <> struct EnumNames<DamageReason> {
    static constexpr std::array<std::pair<DamageReason, std::string_view>, 4> names{{
        {DamageReason::headerCorrupt, "headerCorrupt"},
        {DamageReason::unexpectedEOF, "unexpectedEOF"},
        {DamageReason::truncated, "truncated"},
        {DamageReason::exceedsLimits, "exceedsLimits"},
    }};
};

} // namespace kestro
