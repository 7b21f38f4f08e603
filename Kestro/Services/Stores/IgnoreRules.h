#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestro {

// The user's standing exclusions for every new archive: "ignore-rules.json".
struct IgnoreRules {
    static constexpr int currentSchemaVersion = 1;

    int schemaVersion = currentSchemaVersion;
    bool developerFiles = false;     // whether the built-in developer-file patterns apply
    std::vector<std::string> custom; // the user's own patterns, as typed

    // The exclusion patterns of a create job: the developer-file patterns when on, then each custom pattern trimmed
    // of spaces and tabs, empty ones dropped. Duplicates stay.
    std::vector<std::string> patterns() const;

    bool operator==(const IgnoreRules &) const = default;
};

// Writes all three keys. Reading is tolerant of missing keys and null, strict about types; other keys are ignored.
void to_json(nlohmann::json &json, const IgnoreRules &rules);
void from_json(const nlohmann::json &json, IgnoreRules &rules);

} // namespace kestro
