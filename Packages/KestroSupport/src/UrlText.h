#pragma once

#include <optional>
#include <string>
#include <string_view>

// The pieces of a URL's percent-encoded text and the character sets used to write them.
namespace kestro::urltext {

// Punctuation left unescaped, besides ASCII letters and digits, in each part that the program writes.
inline constexpr std::string_view pathPunctuation = "-._~!$&'()*+,;=:@/";
inline constexpr std::string_view hostPunctuation = "-._~!$&'()*+,;=";
// Query names and values: "&", "=", "+" and "#" are escaped so that any text reads back unchanged.
inline constexpr std::string_view queryPunctuation = "-._~!$'()*,;:@/?";

// scheme ":" ["//" authority] path ["?" query] ["#" fragment], each view still percent-encoded.
struct UrlParts {
    std::string_view scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;

    std::string text() const;
};

bool isValidScheme(std::string_view scheme);
// Splits a URL text; nullopt when it does not start with a valid scheme and ":".
std::optional<UrlParts> split(std::string_view text);
// Escapes what may not stand in a URL text (space, control and non-ASCII bytes, a "%" that starts no escape, ...)
// and keeps everything else, valid escapes included.
std::string escapeInvalidCharacters(std::string_view text);

} // namespace kestro::urltext
