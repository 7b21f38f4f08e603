/*
 * Handles UTF-8 text by code point and by grapheme cluster, with ICU supplying the Unicode rules.
 * Trimming, validation, repair and case mapping all walk the bytes through `forEachScalar`, which
 * reports invalid bytes as such and leaves their treatment to the caller: trimming counts them as
 * content, case mapping copies them, and `codePoints` turns them into U+FFFD. The cluster
 * functions work from one list of byte boundaries instead. ICU status codes go through
 * `throwIfFailed`.
 */
#include "KestroSupport/Text.h"

#include "IcuBridge.h"

#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace kestro::text {
namespace {

constexpr char32_t replacementCharacter = U'\uFFFD';

// One step through UTF-8 text: a code point, or a maximal invalid subsequence (`valid` false).
struct Scalar {
    std::size_t begin;
    std::size_t end;
    char32_t value;
    bool valid;
};

// Calls `visit` once per step, in text order and without gaps, so the ranges together cover the
// whole text. The bytes 61 FF 62 give "a" at 0 to 1, an invalid step at 1 to 2 and "b" at 2 to 3.
template <typename Visit> void forEachScalar(std::string_view text, Visit visit) {
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const std::size_t length = text.size();
    std::size_t index = 0;
    while (index < length) {
        const std::size_t begin = index;
        UChar32 codePoint = 0;
        // Moves `index` past at least one byte, which is what ends the loop, and stops at `length`
        // when a sequence is cut off. A negative code point marks ill-formed bytes.
        U8_NEXT(bytes, index, length, codePoint);
        const bool valid = codePoint >= 0;
        visit(Scalar{begin, index, valid ? static_cast<char32_t>(codePoint) : replacementCharacter, valid});
    }
}

void appendUtf8(std::string &out, char32_t codePoint) {
    // The unsafe append below does no checks of its own, so surrogates and values above U+10FFFF
    // must be replaced first or the output would not be valid UTF-8.
    if (codePoint > 0x10FFFF || U_IS_SURROGATE(codePoint)) {
        codePoint = replacementCharacter;
    }
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, codePoint);
    out.append(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(length));
}

// Rewrites each code point with `map`; invalid bytes are copied as they are.
template <typename Map> std::string mapCodePoints(std::string_view text, Map map) {
    std::string result;
    result.reserve(text.size());
    forEachScalar(text, [&](const Scalar &scalar) {
        if (scalar.valid) {
            map(scalar.value, result);
        } else {
            result.append(text.substr(scalar.begin, scalar.end - scalar.begin));
        }
    });
    return result;
}

bool isHorizontalSpace(char32_t codePoint) {
    // Unicode classes the tab as a control character, not as a space separator, so it needs its
    // own test.
    return codePoint == U'\t' || u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
}

bool isLineBreak(char32_t codePoint) {
    return (codePoint >= 0x0A && codePoint <= 0x0D) || codePoint == 0x85 || codePoint == 0x2028 || codePoint == 0x2029;
}

// Byte offsets of every cluster boundary, the start and the end of the text included.
std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    throwIfFailed(status, "character break iterator");
    // Reading the UTF-8 through a UText makes the iterator report byte offsets rather than UTF-16
    // ones. The UText refers to the caller's bytes without copying them, so both must live until
    // the loop below is done. A failure here stays in `status`, and the check after `setText`
    // catches it.
    icu::LocalUTextPointer utext(utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
    breaks->setText(utext.getAlias(), status);
    throwIfFailed(status, "character break iterator");

    std::vector<std::size_t> boundaries;
    for (std::int32_t offset = breaks->first(); offset != icu::BreakIterator::DONE; offset = breaks->next()) {
        boundaries.push_back(static_cast<std::size_t>(offset));
    }
    return boundaries;
}

} // namespace

bool isWhiteSpace(char32_t codePoint, WhiteSpace set) {
    switch (set) {
    case WhiteSpace::unicode:
        return u_isUWhiteSpace(static_cast<UChar32>(codePoint));
    case WhiteSpace::whitespaces:
        return isHorizontalSpace(codePoint);
    case WhiteSpace::whitespacesAndNewlines:
        return isHorizontalSpace(codePoint) || isLineBreak(codePoint);
    }
    return false;
}

// The start is set once, at the first code point outside the set, while the end moves on with each
// later one, so inner white space survives. For " a b " the start is 1 and the end 4, which gives
// "a b".
std::string trimmed(std::string_view text, WhiteSpace set) {
    std::optional<std::size_t> contentBegin;
    std::size_t contentEnd = 0;
    forEachScalar(text, [&](const Scalar &scalar) {
        if (scalar.valid && isWhiteSpace(scalar.value, set)) {
            return;
        }
        if (!contentBegin) {
            contentBegin = scalar.begin;
        }
        contentEnd = scalar.end;
    });
    return contentBegin ? std::string(text.substr(*contentBegin, contentEnd - *contentBegin)) : std::string();
}

// Invalid bytes count as content, so a text that holds some is not blank.
bool isBlank(std::string_view text, WhiteSpace set) {
    return trimmed(text, set).empty();
}

bool isValidUtf8(std::string_view text) {
    bool valid = true;
    forEachScalar(text, [&](const Scalar &scalar) { valid = valid && scalar.valid; });
    return valid;
}

std::string replacingInvalidUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) {
        return std::string(bytes);
    }
    std::string repaired;
    // Each invalid subsequence becomes one U+FFFD, so the result can be longer than the input: the
    // three bytes 61 FF 62 become five.
    for (const char32_t codePoint : codePoints(bytes)) {
        repaired += utf8(codePoint);
    }
    return repaired;
}

std::vector<char32_t> codePoints(std::string_view utf8) {
    std::vector<char32_t> result;
    forEachScalar(utf8, [&](const Scalar &scalar) { result.push_back(scalar.value); });
    return result;
}

std::string utf8(char32_t codePoint) {
    std::string result;
    appendUtf8(result, codePoint);
    return result;
}

std::vector<std::string> graphemeClusters(std::string_view text) {
    const auto boundaries = graphemeBoundaries(text);
    std::vector<std::string> clusters;
    // Neighbouring boundaries enclose one cluster. An "e" with a combining acute accent, followed
    // by "x", has boundaries 0, 3 and 4 and gives two clusters. Empty text has the single boundary
    // 0 and gives none.
    for (std::size_t index = 1; index < boundaries.size(); ++index) {
        clusters.emplace_back(text.substr(boundaries[index - 1], boundaries[index] - boundaries[index - 1]));
    }
    return clusters;
}

std::size_t graphemeCount(std::string_view text) {
    return text.empty() ? 0 : graphemeBoundaries(text).size() - 1;
}

std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *normalizer = icu::Normalizer2::getNFCInstance(status);
    throwIfFailed(status, "NFC normalizer");
    const icu::StringPiece source = stringPiece(text);
    std::string result;
    icu::StringByteSink<std::string> sink(&result, source.length());
    // ICU writes the normalized UTF-8 straight into `result` through the sink, with no detour
    // through UTF-16.
    normalizer->normalizeUTF8(0, source, sink, nullptr, status);
    throwIfFailed(status, "NFC normalization");
    return result;
}

std::string foldCase(std::string_view text) {
    // Simple folding maps one code point to one code point, so "ß" does not become "ss".
    return mapCodePoints(text, [](char32_t codePoint, std::string &out) {
        appendUtf8(out, static_cast<char32_t>(u_foldCase(static_cast<UChar32>(codePoint), U_FOLD_CASE_DEFAULT)));
    });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Equal bytes need no folding. Nothing is normalized here, so a composed "é" and an "e" with a
    // combining accent stay different unless the caller applies `nfc` first.
    return a == b || foldCase(a) == foldCase(b);
}

std::string lowercased(std::string_view text) {
    return mapCodePoints(text, [](char32_t codePoint, std::string &out) {
        if (codePoint < 0x80) {
            // ASCII maps to a single ASCII byte, which spares building an ICU string for each such
            // letter.
            out.push_back(static_cast<char>(u_tolower(static_cast<UChar32>(codePoint))));
        } else {
            // Mapped alone, so that no neighbour changes the result (final sigma) and multi-code-point mappings
            // ("İ") are kept whole.
            icu::UnicodeString(static_cast<UChar32>(codePoint)).toLower(icu::Locale::getRoot()).toUTF8String(out);
        }
    });
}

} // namespace kestro::text
