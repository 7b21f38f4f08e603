/*
 * Converts an extraction destination to and from JSON, with one case name standing for the chosen
 * alternative. Writing picks the name from the variant and adds a folder for the custom case
 * alone. Reading first filters the object down to the known names, then lets the shared case
 * decoder split the survivor into name and payload.
 */
#include "KestroCore/ExtractDestination.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"

namespace kestro {
namespace {

constexpr std::string_view hereName = "here";
constexpr std::string_view namedFolderName = "namedFolder";
constexpr std::string_view customName = "custom";

} // namespace

void to_json(nlohmann::json &value, const ExtractDestination &destination) {
    if (std::holds_alternative<ExtractDestination::Here>(destination.value)) {
        value = json::encodeCase(hereName);
    } else if (std::holds_alternative<ExtractDestination::NamedFolder>(destination.value)) {
        value = json::encodeCase(namedFolderName);
    } else {
        value = json::encodeCase(customName, std::get<ExtractDestination::Custom>(destination.value).folder);
    }
}

void from_json(const nlohmann::json &value, ExtractDestination &destination) {
    if (!value.is_object()) {
        throw JsonDecodeError("expected an object for an extract destination");
    }
    // Members that name no case are ignored; what remains must be exactly one case.
    nlohmann::json cases = nlohmann::json::object();
    for (const std::string_view name : {hereName, namedFolderName, customName}) {
        if (const auto found = value.find(name); found != value.end()) {
            cases[std::string(name)] = *found;
        }
    }
    // An object with "here" and an unknown member leaves one case and passes; "here" together with
    // "custom" leaves two, and an empty object leaves none, so both throw.
    if (cases.size() != 1) {
        throw JsonDecodeError("Invalid number of keys found, expected one.");
    }
    const auto [name, payload] = json::decodeCase(cases);
    if (name == hereName) {
        destination = ExtractDestination::here();
    } else if (name == namedFolderName) {
        destination = ExtractDestination::namedFolder();
    } else {
        // The filter let through three names, so this branch can only be custom. The URL is
        // converted before the assignment, so a throw leaves the destination unchanged.
        destination = ExtractDestination::custom(json::casePayload(payload).get<Url>());
    }
}

} // namespace kestro
