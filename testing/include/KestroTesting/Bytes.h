/*
 * Copies a text's characters into a byte vector, embedded zeros included.
 */
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestro::testing {

inline std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

} // namespace kestro::testing
