/*
 * Converts the folder access file to and from JSON, decoding each folder through
 * decodeAuthorizedFolder, so one bad entry fails the whole file.
 */
#include "FileAccess/FolderAccessFile.h"

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"

namespace kestro {

void to_json(nlohmann::json &json, const FolderAccessFile &file) {
    json = {{"schemaVersion", file.schemaVersion}, {"folders", file.folders}};
}

void from_json(const nlohmann::json &json, FolderAccessFile &file) {
    // Filled apart from `file`, which therefore keeps its old contents when a field throws.
    FolderAccessFile decoded;
    decoded.schemaVersion = json::readRequired<int>(json, "schemaVersion");
    const auto folders = json::readRequired<nlohmann::json>(json, "folders");
    if (!folders.is_array()) {
        throw JsonDecodeError("folders: expected an array");
    }
    for (const auto &folder : folders) {
        decoded.folders.push_back(decodeAuthorizedFolder(folder));
    }
    file = std::move(decoded);
}

} // namespace kestro
