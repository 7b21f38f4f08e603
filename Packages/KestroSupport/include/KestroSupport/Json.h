#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

// JSON conventions of every persisted or exchanged record.
//
// Two ways to read a record:
//   tolerant: a missing key or null keeps the default; a present value of the wrong type fails.
//   strict:   every required key must be present (and non-null); optional ones may be missing or null.
// Enumerations without payload are stored by their raw value; those with a payload as a keyed object
// {"caseName": {"_0": payload}} (a case without payload as {"caseName": {}}).
namespace kestro {

class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An enumeration with raw values: specialise with
//   static constexpr std::array<std::pair<E, std::string_view>, N> names{{{E::a, "a"}, ...}};
template <class E> struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::names; };

template <NamedEnum E> constexpr std::string_view rawValue(E value) {
    for (const auto &[candidate, name] : EnumNames<E>::names) {
        if (candidate == value) {
            return name;
        }
    }
    return {};
}

template <NamedEnum E> constexpr std::optional<E> enumFromRaw(std::string_view text) {
    for (const auto &[candidate, name] : EnumNames<E>::names) {
        if (name == text) {
            return candidate;
        }
    }
    return std::nullopt;
}

template <NamedEnum E> constexpr auto allCases() {
    std::array<E, EnumNames<E>::names.size()> cases{};
    std::ranges::transform(EnumNames<E>::names, cases.begin(), [](const auto &entry) { return entry.first; });
    return cases;
}

namespace json {

// An integer of type T; a boolean, a fraction or a number outside T's range fails instead of being converted.
template <std::integral T> T integerValue(const nlohmann::json &value, std::string_view key) {
    const bool inRange = value.is_number_unsigned()  ? std::in_range<T>(value.get<std::uint64_t>())
                         : value.is_number_integer() ? std::in_range<T>(value.get<std::int64_t>())
                                                     : false;
    if (!inRange) {
        throw JsonDecodeError(std::string(key) + ": expected an integer in range");
    }
    return value.is_number_unsigned() ? static_cast<T>(value.get<std::uint64_t>())
                                      : static_cast<T>(value.get<std::int64_t>());
}

// One value of type T. Numbers are read strictly: the library alone would turn true into 1 and 2.5 into 2.
template <class T> T decodeValue(const nlohmann::json &value, std::string_view key) {
    if constexpr (std::integral<T> && !std::same_as<T, bool>) {
        return integerValue<T>(value, key);
    } else {
        if constexpr (std::floating_point<T>) {
            if (!value.is_number()) {
                throw JsonDecodeError(std::string(key) + ": expected a number");
            }
        }
        try {
            return value.template get<T>();
        } catch (const nlohmann::json::exception &error) {
            throw JsonDecodeError(std::string(key) + ": " + error.what());
        }
    }
}

// Tolerant read: leaves `value` as it is when the key is missing or null.
template <class T> void readTolerant(const nlohmann::json &object, std::string_view key, T &value) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return;
    }
    value = decodeValue<T>(*found, key);
}

// Strict read of a required key.
template <class T> T readRequired(const nlohmann::json &object, std::string_view key) {
    if (!object.is_object()) {
        throw JsonDecodeError("expected an object for key " + std::string(key));
    }
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        throw JsonDecodeError("missing key " + std::string(key));
    }
    return decodeValue<T>(*found, key);
}

// Read of an optional key: missing or null gives nullopt; a wrong type fails.
template <class T> std::optional<T> readOptional(const nlohmann::json &object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    return decodeValue<T>(*found, key);
}

// Writes an optional value only when it is set.
template <class T> void writeOptional(nlohmann::json &object, std::string_view key, const std::optional<T> &value) {
    if (value) {
        object[std::string(key)] = *value;
    }
}

// {"caseName": {"_0": payload}}, or {"caseName": {}} without payload.
nlohmann::json encodeCase(std::string_view caseName);
nlohmann::json encodeCase(std::string_view caseName, nlohmann::json payload);

// The one key of a keyed enumeration object and its payload object; throws JsonDecodeError unless the value is an
// object with exactly one member whose value is an object.
std::pair<std::string, const nlohmann::json &> decodeCase(const nlohmann::json &value);
// The unlabelled payload "_0" of a decoded case; throws when missing.
const nlohmann::json &casePayload(const nlohmann::json &caseObject);

// Pretty-printed (2-space indent) with sorted keys, as configuration files are written.
std::string prettyText(const nlohmann::json &value);
// Compact with sorted keys, as wire files are written.
std::string compactText(const nlohmann::json &value);

} // namespace json
} // namespace kestro

// Every named enumeration reads and writes as its raw value; an unknown text fails.
template <kestro::NamedEnum E> struct nlohmann::adl_serializer<E> {
    static void to_json(json &value, const E &item) { value = std::string(kestro::rawValue(item)); }
    static void from_json(const json &value, E &item) {
        if (!value.is_string()) {
            throw kestro::JsonDecodeError("expected a string for an enumeration");
        }
        const auto parsed = kestro::enumFromRaw<E>(value.template get_ref<const std::string &>());
        if (!parsed) {
            throw kestro::JsonDecodeError("unknown value " + value.template get<std::string>());
        }
        item = *parsed;
    }
};

// An absent optional is written as null (records leave unset optionals out through `json::writeOptional`).
template <class T> struct nlohmann::adl_serializer<std::optional<T>> {
    static void to_json(json &value, const std::optional<T> &item) {
        value = item ? json(*item) : json(nullptr);
    }
    static void from_json(const json &value, std::optional<T> &item) {
        item = value.is_null() ? std::nullopt : std::optional<T>(value.template get<T>());
    }
};
