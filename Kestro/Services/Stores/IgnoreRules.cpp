/*
 * Combines the saved ignore rules into one pattern list and converts them to and from JSON. Custom
 * patterns are trimmed only when the list is built, so the stored ones stay as they were.
 */
#include "Services/Stores/IgnoreRules.h"

#include <nlohmann/json.hpp>

#include "KestroCore/IgnoreTemplate.h"
#include "KestroSupport/Json.h"
#include "KestroSupport/Text.h"

namespace kestro {

std::vector<std::string> IgnoreRules::patterns() const {
    std::vector<std::string> combined;
    if (developerFiles) {
        for (const auto pattern : kestro::patterns(IgnoreTemplate::developerFiles)) {
            combined.emplace_back(pattern);
        }
    }
    for (const auto &pattern : custom) {
        // A custom pattern " *.log " is added as "*.log"; one made of spaces alone adds nothing.
        if (auto trimmed = text::trimmed(pattern, text::WhiteSpace::whitespaces); !trimmed.empty()) {
            combined.push_back(std::move(trimmed));
        }
    }
    return combined;
}

void to_json(nlohmann::json &json, const IgnoreRules &rules) {
    json = {{"schemaVersion", rules.schemaVersion}, {"developerFiles", rules.developerFiles}, {"custom", rules.custom}};
}

void from_json(const nlohmann::json &json, IgnoreRules &rules) {
    if (!json.is_object()) {
        throw JsonDecodeError("ignore rules: expected an object");
    }
    // Decoding into a fresh value gives absent keys their defaults and leaves `rules` as it was
    // when a read throws.
    IgnoreRules decoded;
    json::readTolerant(json, "schemaVersion", decoded.schemaVersion);
    json::readTolerant(json, "developerFiles", decoded.developerFiles);
    json::readTolerant(json, "custom", decoded.custom);
    rules = std::move(decoded);
}

} // namespace kestro
