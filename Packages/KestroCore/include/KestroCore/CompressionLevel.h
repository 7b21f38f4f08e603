#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

enum class CompressionLevel { store, fast, normal, ultra };

// Every level, from the least compression to the most, as the sheets offer them.
inline constexpr std::array compressionLevels{CompressionLevel::store, CompressionLevel::fast, CompressionLevel::normal,
                                              CompressionLevel::ultra};

template <> struct EnumNames<CompressionLevel> {
    static constexpr std::array<std::pair<CompressionLevel, std::string_view>, 4> names{{
        {CompressionLevel::store, "store"},
        {CompressionLevel::fast, "fast"},
        {CompressionLevel::normal, "normal"},
        {CompressionLevel::ultra, "ultra"},
    }};
};

// The localisation key of the level's picker label.
inline std::string termKey(CompressionLevel level) {
    return "term.level." + std::string(rawValue(level));
}

// The deflate level (0-9) when libarchive writes a zip archive.
constexpr int zipDeflateLevel(CompressionLevel level) {
    constexpr std::array<int, 4> byLevel{0, 1, 6, 9};
    return byLevel[static_cast<std::size_t>(level)];
}

// The level number given to the 7zz tool; its normal level is 5, not deflate's 6.
constexpr int sevenZipLevel(CompressionLevel level) {
    constexpr std::array<int, 4> byLevel{0, 1, 5, 9};
    return byLevel[static_cast<std::size_t>(level)];
}

} // namespace kestro
