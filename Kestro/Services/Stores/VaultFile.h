#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Services/Stores/VaultEntry.h"

namespace kestro {

// The contents of "vault.json".
struct VaultFile {
    static constexpr int currentSchemaVersion = 1;

    int schemaVersion = currentSchemaVersion;
    std::vector<VaultEntry> entries; // in stored order

    bool operator==(const VaultFile &) const = default;
};

// Strict both ways: a missing key or a value of the wrong type anywhere makes the whole file unreadable. The
// schema version is read as written and compared with nothing.
void to_json(nlohmann::json &json, const VaultFile &file);
void from_json(const nlohmann::json &json, VaultFile &file);

} // namespace kestro
