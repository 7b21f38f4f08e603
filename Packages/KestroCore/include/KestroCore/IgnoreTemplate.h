#pragma once

#include "KestroSupport/Json.h"

#include <span>
#include <string_view>

namespace kestro {

// The built-in sets of exclusion patterns a create job can switch on.
enum class IgnoreTemplate { macOSHidden, developerFiles };

template <> struct EnumNames<IgnoreTemplate> {
    static constexpr std::array<std::pair<IgnoreTemplate, std::string_view>, 2> names{
        {{IgnoreTemplate::macOSHidden, "macOSHidden"}, {IgnoreTemplate::developerFiles, "developerFiles"}}};
};

std::span<const std::string_view> patterns(IgnoreTemplate ignoreTemplate);

} // namespace kestro
