#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "KestroSupport/Date.h"

namespace kestro {

// The user's configuration of the file manager's context menu, stored as "finder.json" in the container's config
// folder: written by the main program, read by the extension.
//
// A default-constructed value holds what a file with no keys reads as (`updatedAt` in the distant past); the
// configuration used when there is no usable file is `standard()`.
struct FinderMenuConfig {
    static constexpr int currentSchemaVersion = 1;
    static constexpr std::string_view fileName = "finder.json";

    int schemaVersion = currentSchemaVersion;
    // Raw values of hidden actions, in the order they were hidden. Texts that name no action stay and hide nothing.
    std::vector<std::string> hiddenActions;
    bool watchesExternalVolumes = true;
    // When the main program last changed the configuration; the extension does not use it.
    Date updatedAt = distantPast();

    FinderMenuConfig() = default;
    FinderMenuConfig(std::vector<std::string> hiddenActions, bool watchesExternalVolumes, Date updatedAt);

    // Nothing hidden, external volumes watched, changed now.
    static FinderMenuConfig standard(Date now = kestro::now());

    bool operator==(const FinderMenuConfig &) const = default;
};

// Always writes all four keys. Reading is tolerant of missing keys (and null) but strict about types: a key of the
// wrong type fails the whole record. The schema version is read as written.
void to_json(nlohmann::json &json, const FinderMenuConfig &config);
void from_json(const nlohmann::json &json, FinderMenuConfig &config);

} // namespace kestro
