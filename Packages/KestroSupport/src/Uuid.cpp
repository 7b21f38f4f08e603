/*
 * Generates, parses and prints UUIDs through libuuid and connects the type to nlohmann::json and
 * std::hash. Decoding goes through the adl_serializer specialisation, which returns a finished
 * value built by parse(); the free from_json only forwards to it. A JSON value that is not a
 * string, or not a UUID, ends in a JsonDecodeError.
 */
#include "KestroSupport/Uuid.h"

#include <nlohmann/json.hpp>
#include <uuid/uuid.h>

#include "KestroSupport/Json.h"

namespace kestro {

Uuid Uuid::random() {
    std::array<std::uint8_t, 16> bytes{};
    uuid_generate_random(bytes.data());
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    std::array<std::uint8_t, 16> bytes{};
    // The range form takes both ends, so the view needs no terminating null.
    if (uuid_parse_range(text.data(), text.data() + text.size(), bytes.data()) != 0) {
        return std::nullopt;
    }
    return Uuid(bytes);
}

std::string Uuid::text() const {
    // 36 characters of text plus the null that libuuid writes.
    char text[37];
    uuid_unparse_upper(bytes_.data(), text);
    return text;
}

void to_json(nlohmann::json &json, const Uuid &uuid) {
    json = uuid.text();
}

void from_json(const nlohmann::json &json, Uuid &uuid) {
    uuid = nlohmann::adl_serializer<Uuid>::from_json(json);
}

} // namespace kestro

std::size_t std::hash<kestro::Uuid>::operator()(const kestro::Uuid &uuid) const noexcept {
    const auto &bytes = uuid.bytes();
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

void nlohmann::adl_serializer<kestro::Uuid>::to_json(json &json, const kestro::Uuid &uuid) {
    kestro::to_json(json, uuid);
}

kestro::Uuid nlohmann::adl_serializer<kestro::Uuid>::from_json(const json &json) {
    if (!json.is_string()) {
        throw kestro::JsonDecodeError("expected a string for a UUID");
    }
    auto uuid = kestro::Uuid::parse(json.get_ref<const std::string &>());
    if (!uuid) {
        throw kestro::JsonDecodeError("not a UUID: " + json.get<std::string>());
    }
    return *uuid;
}
