/*
 * Converts whole texts between a named charset and UTF-8, with ICU's UTF-16 strings in between.
 * `decode` and `encode` each open a converter of their own, so calls share no conversion state. A
 * null or unknown charset throws, while input that is too long or cannot be converted gives
 * `nullopt`.
 */
#include "KestroSupport/Text.h"

#include "IcuBridge.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

namespace kestro::text {
namespace {

struct ConverterCloser {
    void operator()(UConverter *converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first invalid or unmappable sequence instead of substituting a character.
Converter openStrictConverter(const char *charset) {
    // ICU takes a null name as a request for the platform's default converter, which would hide
    // the caller's mistake.
    if (charset == nullptr) {
        throw std::invalid_argument("no charset given");
    }
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(charset, &status));
    if (U_FAILURE(status)) {
        throw std::invalid_argument(std::string("unknown charset: ") + charset);
    }
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("cannot configure charset ") + charset + ": " + u_errorName(status));
    }
    return converter;
}

// ICU measures strings and buffers in 32-bit lengths, and a character may take four bytes in a code page; longer
// input is refused rather than cut short.
bool fitsIcuLength(std::string_view text) {
    // The limit is 2147483647 / 8 = 268435455, so the longest text accepted has 268435454 bytes.
    return text.size() < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 8);
}

} // namespace

std::optional<std::string> decode(std::string_view bytes, const char *charset) {
    const Converter converter = openStrictConverter(charset);
    if (!fitsIcuLength(bytes)) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text(bytes.data(), static_cast<std::int32_t>(bytes.size()), converter.get(), status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    std::string result;
    text.toUTF8String(result);
    return result;
}

std::optional<std::string> encode(std::string_view utf8Text, const char *charset) {
    const Converter converter = openStrictConverter(charset);
    // Checked up front because `fromUTF8` puts U+FFFD in place of invalid bytes, and a charset
    // that has this character would then encode it without an error.
    if (!fitsIcuLength(utf8Text) || !isValidUtf8(utf8Text)) {
        return std::nullopt;
    }
    const auto text = icu::UnicodeString::fromUTF8(stringPiece(utf8Text));
    // Room for the worst case, with a little extra for shift sequences, so one conversion call is
    // enough.
    std::string result(
        static_cast<std::size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(text.length(), ucnv_getMaxCharSize(converter.get()))),
        '\0');
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        ucnv_fromUChars(converter.get(), result.data(), static_cast<std::int32_t>(result.size()), text.getBuffer(),
                        text.length(), &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // Cuts the buffer from its worst-case size to the bytes written.
    result.resize(static_cast<std::size_t>(length));
    return result;
}

} // namespace kestro::text
