#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "KestroCore/ConflictPolicy.h"
#include "KestroCore/ExtractDestination.h"
#include "KestroCore/NameEncoding.h"
#include "KestroSupport/Url.h"
#include "Services/Stores/CreateOptionsSnapshot.h"

namespace kestro {

// What running a recorded job again needs; never a password.
struct TaskPayload {
    struct Extract {
        Url archive;
        ExtractDestination destination;
        ConflictPolicy conflictPolicy = ConflictPolicy::ask;
        bool flattenSingleRoot = true;
        // None: detect automatically.
        std::optional<NameEncoding> encoding;
        bool operator==(const Extract &) const = default;
    };
    struct Create {
        std::vector<Url> inputs;
        CreateOptionsSnapshot options;
        bool operator==(const Create &) const = default;
    };
    struct Test {
        Url archive;
        bool operator==(const Test &) const = default;
    };
    struct Split {
        Url source;
        std::int64_t volumeBytes = 0;
        Url outputDirectory;
        bool operator==(const Split &) const = default;
    };
    struct Join {
        Url firstPart;
        Url outputURL;
        bool operator==(const Join &) const = default;
    };

    std::variant<Extract, Create, Test, Split, Join> value;

    bool operator==(const TaskPayload &) const = default;
};

// {"extract": {"archive": ..., ...}}: one case key whose object holds the case's labels.
void to_json(nlohmann::json &json, const TaskPayload &payload);

} // namespace kestro

// Urls have no empty value, so payloads are read by construction.
template <> struct nlohmann::adl_serializer<kestro::TaskPayload> {
    static void to_json(json &json, const kestro::TaskPayload &payload) { kestro::to_json(json, payload); }
    static kestro::TaskPayload from_json(const json &json);
};
