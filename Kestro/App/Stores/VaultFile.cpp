/*
 * Turns the vault document into JSON and back, checking the shape of the input before its entries
 * are decoded one by one.
 */
#include "Stores/VaultFile.h"

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"

namespace kestro {

void to_json(nlohmann::json &json, const VaultFile &file) {
    json = {{"schemaVersion", file.schemaVersion}, {"entries", file.entries}};
}

void from_json(const nlohmann::json &json, VaultFile &file) {
    // Filled apart from the caller's file, so a throw at a bad entry leaves that file as it was.
    VaultFile decoded;
    decoded.schemaVersion = json::readRequired<int>(json, "schemaVersion");
    const auto entries = json::readRequired<nlohmann::json>(json, "entries");
    if (!entries.is_array()) {
        throw JsonDecodeError("entries: expected an array");
    }
    for (const auto &entry : entries) {
        decoded.entries.push_back(decodeVaultEntry(entry));
    }
    file = std::move(decoded);
}

} // namespace kestro
