/*
 * Maps the stored list of granted folders to and from JSON.
 */
#include "Services/FileAccess/FolderAccessFile.h"

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"

namespace kestro {

void to_json(nlohmann::json &json, const FolderAccessFile &file) {
    json = {{"schemaVersion", file.schemaVersion}, {"folders", file.folders}};
}

void from_json(const nlohmann::json &json, FolderAccessFile &file) {
    // Takes the version as found; it is not compared with `currentSchemaVersion` here.
    file.schemaVersion = json::readRequired<int>(json, "schemaVersion");
    file.folders = json::readRequired<std::vector<AuthorizedFolder>>(json, "folders");
}

} // namespace kestro
