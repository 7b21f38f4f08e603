#include "KestroCore/AdvancedCompression.h"

#include "KestroSupport/Json.h"

#include <concepts>
#include <string>
#include <string_view>
#include <utility>

namespace kestro {
namespace {

// nlohmann's own conversion would take `true` as 1 and cut 2.5 to 2; a number field must hold an integer that
// fits its type.
template <std::integral Integer>
std::optional<Integer> readOptionalInteger(const nlohmann::json &object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (std::in_range<Integer>(value)) {
            return static_cast<Integer>(value);
        }
    } else if (found->is_number_integer()) {
        const auto value = found->get<std::int64_t>();
        if (std::in_range<Integer>(value)) {
            return static_cast<Integer>(value);
        }
    }
    throw JsonDecodeError(std::string(key) + ": expected an integer that fits");
}

} // namespace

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
    return 5;
}

bool AdvancedCompression::isEmpty() const {
    return *this == AdvancedCompression{};
}

void to_json(nlohmann::json &json, const AdvancedCompression &settings) {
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
    settings = AdvancedCompression{
        .algorithm = json::readOptional<CompressionAlgorithm>(json, "algorithm"),
        .dictionaryBytes = readOptionalInteger<std::int64_t>(json, "dictionaryBytes"),
        .wordSize = readOptionalInteger<int>(json, "wordSize"),
        .solidBlockBytes = readOptionalInteger<std::int64_t>(json, "solidBlockBytes"),
        .threads = readOptionalInteger<int>(json, "threads"),
        .level = readOptionalInteger<int>(json, "level"),
    };
}

} // namespace kestro
