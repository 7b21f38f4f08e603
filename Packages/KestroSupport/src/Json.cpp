/*
 * Encodes a named case as an object with one key, with any payload under "_0", and takes such
 * objects apart again with strict checks.
 */
#include "KestroSupport/Json.h"

namespace kestro::json {

nlohmann::json encodeCase(std::string_view caseName) {
    return nlohmann::json{{std::string(caseName), nlohmann::json::object()}};
}

nlohmann::json encodeCase(std::string_view caseName, nlohmann::json payload) {
    // Case "a" with payload 5 becomes {"a":{"_0":5}}.
    return nlohmann::json{{std::string(caseName), nlohmann::json{{"_0", std::move(payload)}}}};
}

std::pair<std::string, const nlohmann::json &> decodeCase(const nlohmann::json &value) {
    // `begin()` is reached only when there is exactly one entry.
    if (!value.is_object() || value.size() != 1 || !value.begin().value().is_object()) {
        throw JsonDecodeError("expected an object with one case");
    }
    // The second half refers into `value`, which must outlive the pair.
    return {value.begin().key(), value.begin().value()};
}

const nlohmann::json &casePayload(const nlohmann::json &caseObject) {
    const auto found = caseObject.find("_0");
    if (found == caseObject.end()) {
        throw JsonDecodeError("missing case payload _0");
    }
    return *found;
}

std::string prettyText(const nlohmann::json &value) {
    return value.dump(2);
}

std::string compactText(const nlohmann::json &value) {
    return value.dump();
}

} // namespace kestro::json
