/*
 * Reads a JSON integer as an int, while other kinds of value, such as true, 1.5 or a string, end
 * in a JsonDecodeError that names the key.
 */
#include "Stores/SchemaVersion.h"

#include <cstdint>
#include <string>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro::json {

int schemaVersion(const nlohmann::json &value, std::string_view key) {
    if (value.is_number_unsigned() && std::in_range<int>(value.get<std::uint64_t>())) {
        return static_cast<int>(value.get<std::uint64_t>());
    }
    // Negative numbers such as -3 are not stored as unsigned and are taken here.
    if (value.is_number_integer() && std::in_range<int>(value.get<std::int64_t>())) {
        return static_cast<int>(value.get<std::int64_t>());
    }
    throw JsonDecodeError(std::string(key) + ": expected an integer in range");
}

} // namespace kestro::json
