/*
 * Builds the Finder menu configuration and converts it to and from JSON. The writer and the reader
 * use the same four member names, so a renamed member must change in both.
 */
#include "KestroCore/FinderMenuConfig.h"

#include "KestroSupport/Json.h"

namespace kestro {

FinderMenuConfig::FinderMenuConfig(std::vector<std::string> hiddenActions, bool watchesExternalVolumes,
                                   Date updatedAt)
    : hiddenActions(std::move(hiddenActions)), watchesExternalVolumes(watchesExternalVolumes), updatedAt(updatedAt) {}

FinderMenuConfig FinderMenuConfig::standard(Date now) {
    // The starting configuration hides nothing and watches external volumes; the caller supplies
    // the time.
    return FinderMenuConfig({}, true, now);
}

void to_json(nlohmann::json &json, const FinderMenuConfig &config) {
    json = {
        {"hiddenActions", config.hiddenActions},
        {"schemaVersion", config.schemaVersion},
        {"updatedAt", config.updatedAt},
        {"watchesExternalVolumes", config.watchesExternalVolumes},
    };
}

void from_json(const nlohmann::json &json, FinderMenuConfig &config) {
    if (!json.is_object()) {
        throw JsonDecodeError("finder menu configuration: expected an object");
    }
    // Members are read into a fresh value that replaces the caller's only at the end, so an
    // exception midway leaves the old configuration whole.
    FinderMenuConfig decoded;
    json::readTolerant(json, "schemaVersion", decoded.schemaVersion);
    json::readTolerant(json, "hiddenActions", decoded.hiddenActions);
    json::readTolerant(json, "watchesExternalVolumes", decoded.watchesExternalVolumes);
    json::readTolerant(json, "updatedAt", decoded.updatedAt);
    config = std::move(decoded);
}

} // namespace kestro
