/*
 * Writes the details kept about a saved password as a JSON object and builds an entry from such an
 * object.
 */
#include "Services/Stores/VaultEntry.h"

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"

namespace kestro {

void to_json(nlohmann::json &json, const VaultEntry &entry) {
    json = {{"id", entry.id}, {"note", entry.note}, {"createdAt", entry.createdAt}};
    // Must follow the assignment above, which would otherwise wipe this key.
    json::writeOptional(json, "lastUsedAt", entry.lastUsedAt);
}

} // namespace kestro

kestro::VaultEntry nlohmann::adl_serializer<kestro::VaultEntry>::from_json(const json &value) {
    using kestro::json::readOptional;
    using kestro::json::readRequired;
    // The initializers have to follow the declaration order in `VaultEntry`.
    return {
        .id = readRequired<kestro::Uuid>(value, "id"),
        .note = readRequired<std::string>(value, "note"),
        .createdAt = readRequired<kestro::Date>(value, "createdAt"),
        .lastUsedAt = readOptional<kestro::Date>(value, "lastUsedAt"),
    };
}
