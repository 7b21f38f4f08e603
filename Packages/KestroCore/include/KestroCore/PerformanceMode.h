#pragma once

#include "KestroSupport/Json.h"

#include <string>

namespace kestro {

// The user's choice of how much of the machine jobs may use.
// `automatic` is stored as "auto", which C++ reserves as a keyword.
enum class PerformanceMode { automatic, efficient, balanced, maximum };

template <> struct EnumNames<PerformanceMode> {
    static constexpr std::array<std::pair<PerformanceMode, std::string_view>, 4> names{{
        {PerformanceMode::automatic, "auto"},
        {PerformanceMode::efficient, "efficient"},
        {PerformanceMode::balanced, "balanced"},
        {PerformanceMode::maximum, "maximum"},
    }};
};

// Localisation keys of the mode's title and of its explanation in the settings.
std::string titleKey(PerformanceMode mode);
std::string footerKey(PerformanceMode mode);

} // namespace kestro
