/*
 * Converts volume sizes between bytes and text, and works out how many parts a split gives and how
 * they are named. editableText() keeps the byte count exact by choosing a unit that divides it,
 * while format() rounds to one decimal for display. joinedName() takes off the numeric ending that
 * partName() puts on.
 */
#include "KestroCore/VolumeSize.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

#include "KestroSupport/Text.h"

namespace kestro::VolumeSize {
namespace {

// Expects the lowercased letter from parse(); an empty unit means plain bytes and falls through to
// 1.
double unitMultiplier(std::string_view unit) {
    if (unit == "k") {
        return kibibyte;
    }
    if (unit == "m") {
        return mebibyte;
    }
    if (unit == "g") {
        return gibibyte;
    }
    if (unit == "t") {
        return 1024.0 * gibibyte;
    }
    return 1;
}

// `value` divided by `unit`, rounded to one decimal with halves away from zero, in integer arithmetic so that no
// binary fraction can tip a half either way; a whole result has no decimal part.
std::string oneDecimal(std::int64_t value, std::int64_t unit) {
    const bool negative = value < 0;
    // Negating as unsigned also gives the magnitude of the lowest 64-bit value, which has no
    // positive signed counterpart.
    const auto magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const auto divisor = static_cast<std::uint64_t>(unit);
    // Adding half the doubled divisor does the rounding: 1280 over 1024 is 1 with remainder 256,
    // (5120 + 1024) / 2048 is 3, so 13 tenths or 1.3.
    const std::uint64_t tenths = magnitude / divisor * 10 + (magnitude % divisor * 20 + divisor) / (2 * divisor);
    const std::string sign = negative && tenths != 0 ? "-" : "";
    if (tenths % 10 == 0) {
        return fmt::format("{}{}", sign, tenths / 10);
    }
    return fmt::format("{}{}.{}", sign, tenths / 10, tenths % 10);
}

} // namespace

std::optional<std::int64_t> parse(std::string_view text) {
    static const RE2 sizePattern(R"((\d+(?:\.\d+)?)\s*([kmgt]?)(?:i?b)?)");
    // number and unit below are views into this string, so it has to outlive them.
    const std::string normalized = text::lowercased(text::trimmed(text, text::WhiteSpace::whitespacesAndNewlines));
    re2::StringPiece number;
    re2::StringPiece unit;
    if (!RE2::FullMatch(normalized, sizePattern, &number, &unit)) {
        return std::nullopt;
    }
    double value = 0;
    const char *end = number.data() + number.size();
    if (const auto result = std::from_chars(number.data(), end, value); result.ec != std::errc{} || result.ptr != end) {
        return std::nullopt;
    }
    const double product = value * unitMultiplier(unit);
    // The bound is checked before the cast because converting 2^63 or more to a signed 64-bit
    // integer is undefined.
    if (!std::isfinite(product) || product < static_cast<double>(minimumVolumeBytes) || product >= 0x1p63) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::round(product));
}

std::string format(std::int64_t bytes) {
    if (bytes >= gibibyte) {
        return oneDecimal(bytes, gibibyte) + " GB";
    }
    if (bytes < mebibyte) {
        return oneDecimal(bytes, kibibyte) + " KB";
    }
    return oneDecimal(bytes, mebibyte) + " MB";
}

std::string editableText(std::int64_t bytes) {
    // Largest unit first, so a whole number of gibibytes ends in G, while one and a half of them
    // is not divisible and becomes 1536M.
    for (const auto &[unit, letter] : {std::pair{gibibyte, 'G'}, std::pair{mebibyte, 'M'}, std::pair{kibibyte, 'K'}}) {
        if (bytes % unit == 0) {
            return fmt::format("{}{}", bytes / unit, letter);
        }
    }
    return fmt::format("{}", bytes);
}

std::int64_t partCount(std::int64_t totalBytes, std::int64_t volumeBytes) {
    if (totalBytes <= 0 || volumeBytes <= 0) {
        return 1;
    }
    // Division with the remainder instead of (total + volume - 1) / volume, which overflows near the 64-bit limit.
    return totalBytes / volumeBytes + (totalBytes % volumeBytes != 0 ? 1 : 0);
}

std::string partName(std::string_view base, std::int64_t index, std::int64_t count) {
    // The width comes from the count, not the index, so the names of one set sort in part order:
    // part 7 of 1200 ends in .0007, part 7 of 12 in .007.
    const std::size_t width = std::max<std::size_t>(3, fmt::formatted_size("{}", count));
    return fmt::format("{}.{:0{}}", base, index, width);
}

std::optional<std::string> joinedName(std::string_view partName) {
    // The greedy stem gives up only the last ending, so a.001.002 yields a.001.
    static const RE2 piecePattern(R"((.+)\.(\d{3,}))");
    std::string stem;
    if (!RE2::FullMatch(partName, piecePattern, &stem)) {
        return std::nullopt;
    }
    return stem;
}

} // namespace kestro::VolumeSize
