/*
 * Writes a vault entry as JSON and reads it back under the same four keys, of which only
 * lastUsedAt may be absent.
 */
#include "Stores/VaultEntry.h"

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"

namespace kestro {

void to_json(nlohmann::json &json, const VaultEntry &entry) {
    json = {{"id", entry.id}, {"note", entry.note}, {"createdAt", entry.createdAt}};
    // Must follow the assignment above, which replaces the whole JSON value.
    json::writeOptional(json, "lastUsedAt", entry.lastUsedAt);
}

VaultEntry decodeVaultEntry(const nlohmann::json &json) {
    return VaultEntry{
        .id = json::readRequired<Uuid>(json, "id"),
        .note = json::readRequired<std::string>(json, "note"),
        .createdAt = json::readRequired<Date>(json, "createdAt"),
        .lastUsedAt = json::readOptional<Date>(json, "lastUsedAt"),
    };
}

} // namespace kestro
