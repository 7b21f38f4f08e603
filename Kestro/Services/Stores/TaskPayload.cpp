/*
 * Turns a job's payload into JSON and back. For writing, the variant is visited with an encoder
 * that wraps the fields of the held alternative in an object under the case's name. For reading,
 * that name is split from its labels first and then picks the struct to build. Both directions
 * spell the names and labels out as text, so a change to one needs the same change in the other,
 * or saved payloads no longer load.
 */
#include "Services/Stores/TaskPayload.h"

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"
#include "Services/Stores/KeyedCase.h"

namespace kestro {
namespace {

// Has one overload for each alternative of the variant; `std::visit` does not compile if one is
// missing.
struct CaseEncoder {
    nlohmann::json operator()(const TaskPayload::Extract &extract) const {
        nlohmann::json labels = {
            {"archive", extract.archive},
            {"destination", extract.destination},
            {"conflictPolicy", extract.conflictPolicy},
            {"flattenSingleRoot", extract.flattenSingleRoot},
        };
        // Unset means automatic detection: the label is left out, and `decodePayload` reads its
        // absence back as none.
        json::writeOptional(labels, "encoding", extract.encoding);
        // The outer braces hold one pair that starts with a string, which nlohmann takes as an
        // object member, not as an array.
        return {{"extract", labels}};
    }
    nlohmann::json operator()(const TaskPayload::Create &create) const {
        return {{"create", {{"inputs", create.inputs}, {"options", create.options}}}};
    }
    nlohmann::json operator()(const TaskPayload::Test &test) const { return {{"test", {{"archive", test.archive}}}}; }
    nlohmann::json operator()(const TaskPayload::Split &split) const {
        return {{"split",
                 {{"source", split.source},
                  {"volumeBytes", split.volumeBytes},
                  {"outputDirectory", split.outputDirectory}}}};
    }
    nlohmann::json operator()(const TaskPayload::Join &join) const {
        return {{"join", {{"firstPart", join.firstPart}, {"outputURL", join.outputURL}}}};
    }
};

TaskPayload decodePayload(const nlohmann::json &value) {
    using json::readRequired;
    const auto [name, labels] = decodeNamedCase(value, {"extract", "create", "test", "split", "join"});
    if (name == "extract") {
        return {TaskPayload::Extract{
            .archive = readRequired<Url>(labels, "archive"),
            .destination = readRequired<ExtractDestination>(labels, "destination"),
            .conflictPolicy = readRequired<ConflictPolicy>(labels, "conflictPolicy"),
            .flattenSingleRoot = readRequired<bool>(labels, "flattenSingleRoot"),
            .encoding = json::readOptional<NameEncoding>(labels, "encoding"),
        }};
    }
    if (name == "create") {
        return {TaskPayload::Create{
            .inputs = readRequired<std::vector<Url>>(labels, "inputs"),
            .options = readRequired<CreateOptionsSnapshot>(labels, "options"),
        }};
    }
    if (name == "test") {
        return {TaskPayload::Test{.archive = readRequired<Url>(labels, "archive")}};
    }
    if (name == "split") {
        return {TaskPayload::Split{
            .source = readRequired<Url>(labels, "source"),
            .volumeBytes = readRequired<std::int64_t>(labels, "volumeBytes"),
            .outputDirectory = readRequired<Url>(labels, "outputDirectory"),
        }};
    }
    // Whatever name is left is taken as a join, so a case added to the list above needs its own
    // branch before this line.
    return {TaskPayload::Join{
        .firstPart = readRequired<Url>(labels, "firstPart"),
        .outputURL = readRequired<Url>(labels, "outputURL"),
    }};
}

} // namespace

void to_json(nlohmann::json &json, const TaskPayload &payload) {
    json = std::visit(CaseEncoder{}, payload.value);
}

} // namespace kestro

kestro::TaskPayload nlohmann::adl_serializer<kestro::TaskPayload>::from_json(const json &value) {
    return kestro::decodePayload(value);
}
