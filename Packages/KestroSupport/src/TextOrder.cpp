#include "KestroSupport/Text.h"

#include "IcuBridge.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kestro::text {
namespace {

icu::Locale collationLocale() {
    const icu::Locale &user = icu::Locale::getDefault();
    // The C and POSIX locales map to en_US_POSIX, whose collation orders ASCII by code point: "B" would sort before
    // "a" and case could no longer be ignored. The root order is what such a user expects.
    return std::strcmp(user.getVariant(), "POSIX") == 0 ? icu::Locale::getRoot() : user;
}

std::unique_ptr<icu::Collator> makeNaturalCollator() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(collationLocale(), status));
    throwIfFailed(status, "collator");
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator->setAttribute(UCOL_STRENGTH, UCOL_SECONDARY, status);
    throwIfFailed(status, "collator attributes");
    return collator;
}

// Each thread compares with its own clone, so no caller ever shares a collator's working state with another.
icu::Collator &naturalCollator() {
    static const std::unique_ptr<icu::Collator> prototype = makeNaturalCollator();
    thread_local const std::unique_ptr<icu::Collator> collator(prototype->clone());
    return *collator;
}

} // namespace

std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = naturalCollator().compareUTF8(stringPiece(a), stringPiece(b), status);
    throwIfFailed(status, "collation");
    switch (result) {
    case UCOL_LESS:
        return std::weak_ordering::less;
    case UCOL_GREATER:
        return std::weak_ordering::greater;
    case UCOL_EQUAL:
        break;
    }
    return std::weak_ordering::equivalent;
}

std::string localizedStandardSortKey(std::string_view text) {
    std::string key;
    appendLocalizedStandardSortKey(text, key);
    return key;
}

void appendLocalizedStandardSortKey(std::string_view text, std::string &keys) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(stringPiece(text));
    const icu::Collator &collator = naturalCollator();
    const std::size_t start = keys.size();
    const auto writeKey = [&](std::size_t room) {
        keys.resize(start + room);
        return static_cast<std::size_t>(collator.getSortKey(
            unicode, reinterpret_cast<std::uint8_t *>(keys.data() + start), static_cast<std::int32_t>(room)));
    };
    // Most keys fit this room: one call makes them. A longer one is made again at its length.
    constexpr std::size_t room = 64;
    std::size_t length = writeKey(room);
    if (length > room) {
        length = writeKey(length);
    }
    // The key ends in a zero byte that plain byte comparison does not need.
    if (length > 0 && keys[start + length - 1] == '\0') {
        --length;
    }
    keys.resize(start + length);
}

} // namespace kestro::text
