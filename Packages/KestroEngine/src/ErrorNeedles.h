#pragma once

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace kestro::needles {

// Backend messages are recognised by case-insensitive substrings, without locale.
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool containsIgnoringCase(std::string_view text, std::string_view needle) {
    const auto equalIgnoringCase = [](char left, char right) { return asciiLower(left) == asciiLower(right); };
    return !needle.empty() &&
           std::search(text.begin(), text.end(), needle.begin(), needle.end(), equalIgnoringCase) != text.end();
}

inline bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
    return std::ranges::any_of(needles, [text](auto needle) { return containsIgnoringCase(text, needle); });
}

} // namespace kestro::needles
