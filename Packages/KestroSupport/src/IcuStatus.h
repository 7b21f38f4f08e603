#pragma once

#include <stdexcept>
#include <string>

#include <unicode/utypes.h>

namespace kestro::text {

// ICU reports failures through a status code; the ones that reach this only happen when ICU's data is missing or
// broken, which no caller can handle better than by failing loudly.
inline void throwIfFailed(UErrorCode status, const char *operation) {
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string(operation) + ": " + u_errorName(status));
    }
}

} // namespace kestro::text
