#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode text helpers over ICU. Every string is UTF-8; invalid UTF-8 input is handled without crashing (each
// function says how).
namespace kestro::text {

// The three white-space sets the program distinguishes.
enum class WhiteSpace {
    unicode,                // the Unicode White_Space property
    whitespaces,            // horizontal white space only: general category Zs and tab
    whitespacesAndNewlines, // `whitespaces` plus line and paragraph breaks (U+000A-U+000D, U+0085, U+2028, U+2029)
};

bool isWhiteSpace(char32_t codePoint, WhiteSpace set);
std::string trimmed(std::string_view text, WhiteSpace set);
// True when the text is empty or consists of white space of the set only.
bool isBlank(std::string_view text, WhiteSpace set);

bool isValidUtf8(std::string_view text);
std::vector<char32_t> codePoints(std::string_view utf8); // invalid sequences become U+FFFD
std::string utf8(char32_t codePoint);

// User-perceived characters (extended grapheme clusters).
std::vector<std::string> graphemeClusters(std::string_view text);
std::size_t graphemeCount(std::string_view text);

std::string nfc(std::string_view text);
// Unicode simple case folding, code point by code point.
std::string foldCase(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string lowercased(std::string_view text);

// The platform's "localized standard" order, as file managers sort names: digit runs compared by numeric value
// ("file9" < "file10"), letter case ignored, other differences (accents) kept.
std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b);

// Strict code-page conversion: any byte sequence that is invalid in the charset, or any character that it cannot
// represent, fails the whole conversion. `charset` is an ICU converter name ("gb18030", "windows-932", ...).
std::optional<std::string> decode(std::string_view bytes, const char *charset);
std::optional<std::string> encode(std::string_view utf8Text, const char *charset);

} // namespace kestro::text
