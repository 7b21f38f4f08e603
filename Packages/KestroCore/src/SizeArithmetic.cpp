#include "SizeArithmetic.h"

#include <cmath>
#include <limits>

namespace kestro {
namespace {

using Limits = std::numeric_limits<std::int64_t>;

std::int64_t clampedToInt64(double value) {
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double bound = 9223372036854775808.0;
    if (value >= bound) {
        return Limits::max();
    }
    if (value < -bound) {
        return Limits::min();
    }
    return static_cast<std::int64_t>(value);
}

} // namespace

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? Limits::max() : Limits::min();
    }
    return sum;
}

std::optional<std::int64_t> roundedPercent(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) {
        return std::nullopt;
    }
    constexpr std::int64_t exactLimit = Limits::max() / 100;
    if (part > exactLimit || part < -exactLimit) {
        return clampedToInt64(std::round(static_cast<double>(part) / static_cast<double>(whole) * 100.0));
    }
    // Exact integer rounding, so that a true half (1 of 8 is 12.5) always rounds away from zero.
    const std::int64_t scaled = part * 100;
    std::int64_t quotient = scaled / whole;
    const std::int64_t remainder = scaled % whole;
    const std::int64_t magnitude = remainder < 0 ? -remainder : remainder;
    if (magnitude >= whole - magnitude) {
        quotient += scaled < 0 ? -1 : 1;
    }
    return quotient;
}

} // namespace kestro
