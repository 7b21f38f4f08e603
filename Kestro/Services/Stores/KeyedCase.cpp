/*
 * Finds the case of a keyed enumeration object by looking up each expected name and counting the
 * hits.
 */
#include "Services/Stores/KeyedCase.h"

#include "KestroSupport/Json.h"

namespace kestro {

std::pair<std::string_view, const nlohmann::json &> decodeNamedCase(const nlohmann::json &value,
                                                                    std::initializer_list<std::string_view> names) {
    if (!value.is_object()) {
        throw JsonDecodeError("expected an object for a keyed case");
    }
    const nlohmann::json *payload = nullptr;
    std::string_view found;
    int count = 0;
    for (const std::string_view name : names) {
        if (const auto member = value.find(name); member != value.end()) {
            payload = &*member;
            found = name;
            ++count;
        }
    }
    // With the names a and b, {"a": {}, "x": 1} counts 1 and passes; {} counts 0 and {"a": {},
    // "b": {}} counts 2, and both throw.
    if (count != 1) {
        throw JsonDecodeError("Invalid number of keys found, expected one.");
    }
    if (!payload->is_object()) {
        throw JsonDecodeError("expected an object for the case " + std::string(found));
    }
    // Both halves are borrowed: the name from the caller's characters, the object from `value`,
    // which must outlive the result.
    return {found, *payload};
}

} // namespace kestro
