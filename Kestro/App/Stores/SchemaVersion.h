#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace kestro::json {

// A schema version must be a JSON integer: nlohmann's own conversion would read true or 1.5 as a version number.
int schemaVersion(const nlohmann::json &value, std::string_view key = "schemaVersion");

} // namespace kestro::json
