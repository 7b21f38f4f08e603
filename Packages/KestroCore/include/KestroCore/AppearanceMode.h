/*
 * Ties each appearance choice to a fixed text name through an `EnumNames` specialisation.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// The user's choice of the application's appearance.
enum class AppearanceMode { system, light, dark };

template <> struct EnumNames<AppearanceMode> {
    // Raise the count with each new pair: too large a count still compiles, adding a `system`
    // entry with an empty name.
    static constexpr std::array<std::pair<AppearanceMode, std::string_view>, 3> names{{
        {AppearanceMode::system, "system"},
        {AppearanceMode::light, "light"},
        {AppearanceMode::dark, "dark"},
    }};
};

} // namespace kestro
