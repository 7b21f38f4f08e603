#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kestro {

// A random (version 4) UUID, written in upper case ("ACDE4800-...") and parsed in either case.
class Uuid {
public:
    static Uuid random();
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;
    const std::array<std::uint8_t, 16> &bytes() const { return bytes_; }

    auto operator<=>(const Uuid &) const = default;

private:
    explicit Uuid(const std::array<std::uint8_t, 16> &bytes) : bytes_(bytes) {}
    std::array<std::uint8_t, 16> bytes_{};
};

void to_json(nlohmann::json &json, const Uuid &uuid);
void from_json(const nlohmann::json &json, Uuid &uuid);

} // namespace kestro

template <> struct std::hash<kestro::Uuid> {
    std::size_t operator()(const kestro::Uuid &uuid) const noexcept;
};

// A Uuid has no empty value to read into, so JSON reads construct one (`json.get<Uuid>()`) through this serializer.
template <> struct nlohmann::adl_serializer<kestro::Uuid> {
    static void to_json(json &json, const kestro::Uuid &uuid);
    static kestro::Uuid from_json(const json &json);
};
