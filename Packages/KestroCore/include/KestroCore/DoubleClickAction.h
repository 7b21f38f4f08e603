#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// The user's choice of what opening an archive from the file manager does: browse it, extract it into a folder
// named after it, or ask each time.
enum class DoubleClickAction { browse, extractToNamedFolder, ask };

template <> struct EnumNames<DoubleClickAction> {
    static constexpr std::array<std::pair<DoubleClickAction, std::string_view>, 3> names{{
        {DoubleClickAction::browse, "browse"},
        {DoubleClickAction::extractToNamedFolder, "extractToNamedFolder"},
        {DoubleClickAction::ask, "ask"},
    }};
};

} // namespace kestro
