#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// Whether a 7z archive is written as one solid stream. `automatic` (stored as "auto", a C++ keyword) leaves the
// choice to the tool's defaults.
enum class SolidMode { automatic, on, off };

template <> struct EnumNames<SolidMode> {
    static constexpr std::array<std::pair<SolidMode, std::string_view>, 3> names{{
        {SolidMode::automatic, "auto"},
        {SolidMode::on, "on"},
        {SolidMode::off, "off"},
    }};
};

} // namespace kestro
