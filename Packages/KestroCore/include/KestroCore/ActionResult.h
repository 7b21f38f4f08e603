#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestroSupport/Url.h"
#include "KestroSupport/Uuid.h"

namespace kestro {

struct ActionFailure {
    std::optional<Url> url; // the input the failure belongs to; none when it concerns the whole action
    std::string reason;

    bool operator==(const ActionFailure &) const = default;
};

// What the main program did with one request; written to the results folder for outside observers.
struct ActionResult {
    Uuid requestID;
    std::vector<Url> succeeded;
    std::vector<ActionFailure> failures;
    std::vector<Url> outputURLs;
    double duration = 0; // seconds

    bool isCompleteSuccess() const { return failures.empty(); }

    bool operator==(const ActionResult &) const = default;
};

} // namespace kestro

// Wire form of a failure: {"reason", "url"}, "url" only when there is one.
template <> struct nlohmann::adl_serializer<kestro::ActionFailure> {
    static void to_json(json &json, const kestro::ActionFailure &failure);
    static kestro::ActionFailure from_json(const json &json);
};

// Wire form: {"duration","failures","outputURLs","requestID","succeeded"}, every key required.
template <> struct nlohmann::adl_serializer<kestro::ActionResult> {
    static void to_json(json &json, const kestro::ActionResult &result);
    static kestro::ActionResult from_json(const json &json);
};
