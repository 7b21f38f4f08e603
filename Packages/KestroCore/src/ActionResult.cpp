/*
 * Converts the outcome of a request, with the failures it lists, to and from JSON. The result's
 * serialiser hands its `failures` vector to the library, which converts each element through the
 * `ActionFailure` serialiser.
 */
#include "KestroCore/ActionResult.h"

#include "KestroSupport/Json.h"

using kestro::json::readOptional;
using kestro::json::readRequired;

void nlohmann::adl_serializer<kestro::ActionFailure>::to_json(json &json, const kestro::ActionFailure &failure) {
    // The outer braces make a list of one key-value pair, which becomes an object; one pair of
    // braces fewer would make a two-element array. The assignment replaces the whole value, so the
    // optional `url` has to be added after it.
    json = {{"reason", failure.reason}};
    kestro::json::writeOptional(json, "url", failure.url);
}

kestro::ActionFailure nlohmann::adl_serializer<kestro::ActionFailure>::from_json(const json &json) {
    return {
        .url = readOptional<kestro::Url>(json, "url"),
        .reason = readRequired<std::string>(json, "reason"),
    };
}

void nlohmann::adl_serializer<kestro::ActionResult>::to_json(json &json, const kestro::ActionResult &result) {
    json = {
        {"duration", result.duration},   {"failures", result.failures},   {"outputURLs", result.outputURLs},
        {"requestID", result.requestID}, {"succeeded", result.succeeded},
    };
}

kestro::ActionResult nlohmann::adl_serializer<kestro::ActionResult>::from_json(const json &json) {
    return {
        .requestID = readRequired<kestro::Uuid>(json, "requestID"),
        .succeeded = readRequired<std::vector<kestro::Url>>(json, "succeeded"),
        .failures = readRequired<std::vector<kestro::ActionFailure>>(json, "failures"),
        .outputURLs = readRequired<std::vector<kestro::Url>>(json, "outputURLs"),
        .duration = readRequired<double>(json, "duration"),
    };
}
