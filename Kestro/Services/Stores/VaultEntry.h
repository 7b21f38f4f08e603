#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "KestroSupport/Date.h"
#include "KestroSupport/Uuid.h"

namespace kestro {

// What the vault file keeps of one saved password: never the password itself, which lives in the credential store.
struct VaultEntry {
    Uuid id;
    std::string note; // shown beside the password; may be empty
    Date createdAt;
    std::optional<Date> lastUsedAt; // none until a stored password opened an archive

    bool operator==(const VaultEntry &) const = default;
};

// `lastUsedAt` is written only when set. Reading is strict: `id`, `note` and `createdAt` are required.
void to_json(nlohmann::json &json, const VaultEntry &entry);

} // namespace kestro

// An entry has no empty identity to read into, so reads construct one.
template <> struct nlohmann::adl_serializer<kestro::VaultEntry> {
    static void to_json(json &json, const kestro::VaultEntry &entry) { kestro::to_json(json, entry); }
    static kestro::VaultEntry from_json(const json &json);
};
