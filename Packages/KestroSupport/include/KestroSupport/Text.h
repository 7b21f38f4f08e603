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
// Removes white space of the set from both ends. Invalid bytes are not white space: trimming stops at them.
std::string trimmed(std::string_view text, WhiteSpace set);
// True when the text is empty or consists of white space of the set only (so false when it holds invalid bytes).
bool isBlank(std::string_view text, WhiteSpace set);

bool isValidUtf8(std::string_view text);
// Each maximal invalid subsequence becomes one U+FFFD.
std::vector<char32_t> codePoints(std::string_view utf8);
// A value that is no Unicode scalar (a surrogate, or above U+10FFFF) gives U+FFFD.
std::string utf8(char32_t codePoint);
// The text with each maximal invalid subsequence replaced by U+FFFD (a tool's output is bytes, the program's text
// is UTF-8).
std::string replacingInvalidUtf8(std::string_view bytes);

// User-perceived characters (extended grapheme clusters). Each maximal invalid subsequence counts as one character;
// the clusters always concatenate to the input.
std::vector<std::string> graphemeClusters(std::string_view text);
std::size_t graphemeCount(std::string_view text);

// Canonical composition; invalid bytes are copied unchanged.
std::string nfc(std::string_view text);
// Unicode simple case folding, code point by code point; invalid bytes are copied unchanged, so two texts that
// differ in invalid bytes never fold to the same text.
std::string foldCase(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Each code point's full lower-case mapping, without context or locale ("İ" gives "i̇", a final "Σ" gives "σ");
// invalid bytes are copied unchanged.
std::string lowercased(std::string_view text);

// The platform's "localized standard" order, as file managers sort names: digit runs compared by numeric value
// ("file9" < "file10"), letter case ignored, other differences (accents) kept. Follows the user's locale; safe to
// call from any thread. Invalid sequences compare as U+FFFD.
std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b);
// A byte string whose plain byte order is the order of `localizedStandardCompare` (equal keys for equivalent texts).
// Sorting many names by keys made once costs far less than one full comparison per pair.
std::string localizedStandardSortKey(std::string_view text);
// Appends `localizedStandardSortKey(text)` to `keys`, so that the keys of many names can share one buffer.
void appendLocalizedStandardSortKey(std::string_view text, std::string &keys);

// ICU converter names of the code pages that entry names are read in, one per name encoding.
namespace charset {
inline constexpr const char *utf8 = "UTF-8";
inline constexpr const char *gb18030 = "gb18030";
inline constexpr const char *big5 = "Big5";
// Windows code page 932: Shift JIS with the NEC and IBM extensions ("①", "髙") and its mappings ("～" U+FF5E).
inline constexpr const char *shiftJIS = "windows-932";
inline constexpr const char *eucKR = "EUC-KR";
inline constexpr const char *windows1251 = "windows-1251";
inline constexpr const char *cp866 = "cp866";
inline constexpr const char *isoLatin1 = "ISO-8859-1";
} // namespace charset

// Strict code-page conversion: any byte sequence that is invalid in the charset, or any character that it cannot
// represent, fails the whole conversion; nothing is ever substituted. `encode` fails on invalid UTF-8 input.
// `charset` is an ICU converter name, normally one of `charset` above; a name that ICU does not know, or a null
// pointer, throws std::invalid_argument. Each call uses its own converter, so any thread may call these.
std::optional<std::string> decode(std::string_view bytes, const char *charset);
std::optional<std::string> encode(std::string_view utf8Text, const char *charset);

} // namespace kestro::text
