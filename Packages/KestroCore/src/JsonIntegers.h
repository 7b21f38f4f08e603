/*
 * Reads JSON integers into a chosen C++ type and throws JsonDecodeError when the number does not
 * fit. Both readers fetch the raw JSON value first and leave the checking to integerValue, so the
 * rule is the same for required and optional keys.
 */
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro::json {

// An integer of type T; a number outside T's range fails instead of wrapping round.
template <std::integral T> T integerValue(const nlohmann::json &value, std::string_view key) {
    // Unsigned is asked first because is_number_integer is also true for unsigned values. For a
    // uint8_t, 300 fails the range test, and 3.0 fails because it is stored as a float.
    const bool inRange = value.is_number_unsigned()  ? std::in_range<T>(value.get<std::uint64_t>())
                         : value.is_number_integer() ? std::in_range<T>(value.get<std::int64_t>())
                                                     : false;
    if (!inRange) {
        throw JsonDecodeError(std::string(key) + ": expected an integer in range");
    }
    return value.is_number_unsigned() ? static_cast<T>(value.get<std::uint64_t>())
                                      : static_cast<T>(value.get<std::int64_t>());
}

template <std::integral T> T readRequiredInteger(const nlohmann::json &object, std::string_view key) {
    return integerValue<T>(readRequired<nlohmann::json>(object, key), key);
}

template <std::integral T> std::optional<T> readOptionalInteger(const nlohmann::json &object, std::string_view key) {
    const auto value = readOptional<nlohmann::json>(object, key);
    // Only an absent value gives nullopt; one that is present but unfit still throws.
    return value ? std::optional(integerValue<T>(*value, key)) : std::nullopt;
}

} // namespace kestro::json
