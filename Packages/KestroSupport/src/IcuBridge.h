#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include <unicode/stringpiece.h>
#include <unicode/utypes.h>

namespace kestro::text {

// ICU reports failures through a status code; the ones that reach this only happen when ICU's data is missing or
// broken, which no caller can handle better than by failing loudly.
inline void throwIfFailed(UErrorCode status, const char *operation) {
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string(operation) + ": " + u_errorName(status));
    }
}

// ICU measures strings in 32-bit lengths; a longer text is refused rather than cut short.
inline icu::StringPiece stringPiece(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("text too long for ICU");
    }
    return {text.data(), static_cast<std::int32_t>(text.size())};
}

} // namespace kestro::text
