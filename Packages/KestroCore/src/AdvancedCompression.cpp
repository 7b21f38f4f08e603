/*
 * Maps the coarse compression levels to numeric ones and stores the fine settings as JSON, where
 * reading accepts nothing but an object and treats each setting as optional.
 */
#include "KestroCore/AdvancedCompression.h"

#include "KestroSupport/Json.h"

namespace kestro {

int AdvancedCompression::levelFor(CompressionLevel compressionLevel) {
    switch (compressionLevel) {
    case CompressionLevel::store:
        return 0;
    case CompressionLevel::fast:
        return 3;
    case CompressionLevel::normal:
        return 5;
    case CompressionLevel::ultra:
        return 9;
    }
    // Reached only by a value outside the enumerators, which gets the same 5 as `normal`.
    return 5;
}

bool AdvancedCompression::isEmpty() const {
    return *this == AdvancedCompression{};
}

void to_json(nlohmann::json &json, const AdvancedCompression &settings) {
    // Starting from an empty object keeps the result an object even with no setting present; a
    // null value would be refused by `from_json`.
    json = nlohmann::json::object();
    json::writeOptional(json, "algorithm", settings.algorithm);
    json::writeOptional(json, "dictionaryBytes", settings.dictionaryBytes);
    json::writeOptional(json, "wordSize", settings.wordSize);
    json::writeOptional(json, "solidBlockBytes", settings.solidBlockBytes);
    json::writeOptional(json, "threads", settings.threads);
    json::writeOptional(json, "level", settings.level);
}

void from_json(const nlohmann::json &json, AdvancedCompression &settings) {
    if (!json.is_object()) {
        throw JsonDecodeError("expected an object for advanced compression settings");
    }
    // Assigning a whole new value drops whatever `settings` held before, so a key absent from the
    // JSON cannot leave an old setting behind.
    settings = AdvancedCompression{
        .algorithm = json::readOptional<CompressionAlgorithm>(json, "algorithm"),
        .dictionaryBytes = json::readOptional<std::int64_t>(json, "dictionaryBytes"),
        .wordSize = json::readOptional<int>(json, "wordSize"),
        .solidBlockBytes = json::readOptional<std::int64_t>(json, "solidBlockBytes"),
        .threads = json::readOptional<int>(json, "threads"),
        .level = json::readOptional<int>(json, "level"),
    };
}

} // namespace kestro
