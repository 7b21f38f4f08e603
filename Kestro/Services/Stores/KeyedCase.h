#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace kestro {

// Reads a keyed enumeration object ({"caseName": {...}}): returns the one member that names a case and its object.
// Members that name no case are ignored; none or several case members fail with JsonDecodeError.
std::pair<std::string_view, const nlohmann::json &> decodeNamedCase(const nlohmann::json &value,
                                                                    std::initializer_list<std::string_view> names);

} // namespace kestro
