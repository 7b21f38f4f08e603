/*
 * Cuts URL text into parts, joins parts again and converts between raw bytes and "%XX" escapes.
 * `split` and `UrlParts::text` are inverses and neither escapes nor decodes.
 * `escapeInvalidCharacters` takes text that may already hold escapes and keeps them, whereas
 * `percentEncode` takes raw text and treats "%" like other punctuation.
 */
#include "UrlText.h"

#include "KestroSupport/Url.h"

namespace kestro::urltext {
namespace {

bool isAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

std::optional<int> hexValue(char c) {
    if (isAsciiDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

// Unreserved characters, delimiters and sub-delimiters: everything a URL text may hold besides "%" escapes.
constexpr std::string_view urlPunctuation = "-._~:/?#[]@!$&'()*+,;=";

bool startsEscape(std::string_view text, std::size_t index) {
    // The length test comes before the digits are read, so an escape cut off at the end, such as
    // "%4", is not read past the text.
    return text[index] == '%' && index + 2 < text.size() && hexValue(text[index + 1]) && hexValue(text[index + 2]);
}

} // namespace

std::string UrlParts::text() const {
    std::string text(scheme);
    text += ':';
    // Presence counts, not content: an empty authority still writes "//", and an empty query or
    // fragment still writes its "?" or "#".
    if (authority) {
        text += "//";
        text += *authority;
    }
    text += path;
    if (query) {
        text += '?';
        text += *query;
    }
    if (fragment) {
        text += '#';
        text += *fragment;
    }
    return text;
}

bool isValidScheme(std::string_view scheme) {
    if (scheme.empty() || !isAsciiAlpha(scheme.front())) {
        return false;
    }
    for (const char c : scheme) {
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

std::optional<UrlParts> split(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || !isValidScheme(text.substr(0, colon))) {
        return std::nullopt;
    }
    UrlParts parts;
    parts.scheme = text.substr(0, colon);
    auto rest = text.substr(colon + 1);

    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        parts.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        // Without a slash the authority takes all that is left, and the path is empty.
        parts.authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    parts.path = rest;
    return parts;
}

std::string escapeInvalidCharacters(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        // Existing escapes are copied whole, so a second pass changes nothing. "50% a%20b" becomes
        // "50%25%20a%20b": the stray "%" and the space are escaped, the "%20" is kept.
        if (startsEscape(text, index)) {
            escaped += text.substr(index, 3);
            index += 2;
        } else if (c != '%' &&
                   (isAsciiAlpha(c) || isAsciiDigit(c) || urlPunctuation.find(c) != std::string_view::npos)) {
            escaped += c;
        } else {
            escaped += percentEncode(std::string_view(&c, 1), {});
        }
    }
    return escaped;
}

} // namespace kestro::urltext

namespace kestro {

std::string percentEncode(std::string_view text, std::string_view allowedPunctuation) {
    static constexpr std::string_view hexDigits = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        // `char` may be signed, and a negative value would give a wrong index into `hexDigits`.
        // Byte E9 splits into 14 and 9 and is written as "%E9".
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = byte < 0x80 && (urltext::isAsciiAlpha(c) || urltext::isAsciiDigit(c) ||
                                          allowedPunctuation.find(c) != std::string_view::npos);
        if (kept) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hexDigits[byte >> 4];
            encoded += hexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            decoded += text[index];
            continue;
        }
        if (!urltext::startsEscape(text, index)) {
            // One malformed escape rejects the whole text, so callers do not get a partly decoded
            // result.
            return std::nullopt;
        }
        // "%4A" gives 4 * 16 + 10 = 74, the letter "J". The bytes are not checked for being valid
        // UTF-8.
        decoded += static_cast<char>(*urltext::hexValue(text[index + 1]) * 16 + *urltext::hexValue(text[index + 2]));
        index += 2;
    }
    return decoded;
}

} // namespace kestro
