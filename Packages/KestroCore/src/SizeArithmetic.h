#pragma once

#include <cstdint>
#include <optional>

// Sizes come from archive headers and may be forged: arithmetic on them saturates instead of overflowing.
namespace kestro {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

// `part` / `whole` × 100, rounded to the nearest integer with halves away from zero, clamped to the 64-bit range;
// none when `whole` is not positive.
std::optional<std::int64_t> roundedPercent(std::int64_t part, std::int64_t whole);

} // namespace kestro
