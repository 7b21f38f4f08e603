#include "KestroCore/ByteCountFormatter.h"

#include <array>
#include <string_view>

namespace kestro {
namespace {

struct Unit {
    std::string_view symbol;
    std::uint64_t bytes;
    int fractionDigits;
};

constexpr std::array<Unit, 6> units{{
    {"KB", 1'000, 0},
    {"MB", 1'000'000, 1},
    {"GB", 1'000'000'000, 2},
    {"TB", 1'000'000'000'000, 2},
    {"PB", 1'000'000'000'000'000, 2},
    {"EB", 1'000'000'000'000'000'000, 2},
}};

std::uint64_t powerOfTen(int exponent) {
    std::uint64_t result = 1;
    for (int step = 0; step < exponent; ++step) {
        result *= 10;
    }
    return result;
}

// The byte count in tenths or hundredths of the unit, as many as its fraction digits ask, rounded half up.
std::uint64_t roundedCount(std::uint64_t magnitude, const Unit &unit) {
    const std::uint64_t step = unit.bytes / powerOfTen(unit.fractionDigits);
    return magnitude / step + (magnitude % step >= step / 2 ? 1 : 0);
}

bool fitsUnit(std::uint64_t magnitude, const Unit &unit) {
    return roundedCount(magnitude, unit) < 1000 * powerOfTen(unit.fractionDigits);
}

// `scaled` counts hundredths or tenths of the unit; the fraction is written without trailing zeros.
std::string decimalText(std::uint64_t scaled, int fractionDigits) {
    const std::uint64_t divisor = powerOfTen(fractionDigits);
    std::string text = std::to_string(scaled / divisor);
    std::uint64_t fraction = scaled % divisor;
    if (fraction == 0) {
        return text;
    }
    int digits = fractionDigits;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    const std::string fractionText = std::to_string(fraction);
    return text + '.' + std::string(static_cast<std::size_t>(digits) - fractionText.size(), '0') + fractionText;
}

} // namespace

std::string ByteCountFormatter::fileStyle(std::int64_t byteCount) {
    if (byteCount == 0) {
        return "Zero KB";
    }
    const std::string sign = byteCount < 0 ? "-" : "";
    // Two's-complement magnitude, so that the most negative count has one too.
    const std::uint64_t magnitude =
        byteCount < 0 ? ~static_cast<std::uint64_t>(byteCount) + 1 : static_cast<std::uint64_t>(byteCount);
    if (magnitude < units.front().bytes) {
        return sign + std::to_string(magnitude) + (magnitude == 1 ? " byte" : " bytes");
    }
    // Rounding up to 1000 of a unit moves on to the next one ("1 MB", not "1000 KB").
    std::size_t index = 0;
    while (index + 1 < units.size() && !fitsUnit(magnitude, units[index])) {
        ++index;
    }
    const Unit &unit = units[index];
    return sign + decimalText(roundedCount(magnitude, unit), unit.fractionDigits) + ' ' + std::string(unit.symbol);
}

} // namespace kestro
