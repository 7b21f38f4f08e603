#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Services/FileAccess/AuthorizedFolder.h"

namespace kestro {

// The granted folders as they are kept on disk.
struct FolderAccessFile {
    static constexpr int currentSchemaVersion = 1;

    int schemaVersion = currentSchemaVersion;
    std::vector<AuthorizedFolder> folders; // in stored order

    bool operator==(const FolderAccessFile &) const = default;
};

// Strict: a missing key or a value of the wrong type anywhere makes the whole file unreadable.
void to_json(nlohmann::json &json, const FolderAccessFile &file);
void from_json(const nlohmann::json &json, FolderAccessFile &file);

} // namespace kestro
