/*
 * Converts the vault file's version and entries to JSON and back, leaving each entry to its own
 * converter.
 */
#include "Services/Stores/VaultFile.h"

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"

namespace kestro {

void to_json(nlohmann::json &json, const VaultFile &file) {
    json = {{"schemaVersion", file.schemaVersion}, {"entries", file.entries}};
}

void from_json(const nlohmann::json &json, VaultFile &file) {
    // A version other than the current one is kept and written back unchanged.
    file.schemaVersion = json::readRequired<int>(json, "schemaVersion");
    file.entries = json::readRequired<std::vector<VaultEntry>>(json, "entries");
}

} // namespace kestro
