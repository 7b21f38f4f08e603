#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/CompressionLevel.h"
#include "KestroSupport/Json.h"

namespace kestro {

// The batch compress sheet's answer: one archive per input or one for all, in which format and at which level.
struct BatchCompressChoice {
    enum class Mode { separately, together };

    Mode mode = Mode::separately;
    ArchiveFormat format = ArchiveFormat::zip;
    CompressionLevel level = CompressionLevel::normal;

    bool operator==(const BatchCompressChoice &) const = default;
};

template <> struct EnumNames<BatchCompressChoice::Mode> {
    static constexpr std::array<std::pair<BatchCompressChoice::Mode, std::string_view>, 2> names{{
        {BatchCompressChoice::Mode::separately, "separately"},
        {BatchCompressChoice::Mode::together, "together"},
    }};
};

} // namespace kestro
