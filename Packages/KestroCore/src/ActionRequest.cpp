/*
 * Decides when a request has outlived its time limit and converts requests to and from JSON with
 * five keys, each read back as required.
 */
#include "KestroCore/ActionRequest.h"

#include "KestroCore/IPCContracts.h"
#include "KestroSupport/Json.h"

namespace kestro {

// The comparison is strict: a request exactly as old as the limit still counts, and one whose
// `createdAt` is later than `now` has a negative age, which does not exceed a positive limit.
bool ActionRequest::isExpired(Date now) const {
    return now - createdAt > IPCContracts::requestTimeToLive;
}

} // namespace kestro

using kestro::json::readRequired;

void nlohmann::adl_serializer<kestro::ActionRequest>::to_json(json &json, const kestro::ActionRequest &request) {
    json = {
        {"action", request.action}, {"createdAt", request.createdAt},
        {"id", request.id},         {"sourceVersion", request.sourceVersion},
        {"urls", request.urls},
    };
}

kestro::ActionRequest nlohmann::adl_serializer<kestro::ActionRequest>::from_json(const json &json) {
    return {
        .id = readRequired<kestro::Uuid>(json, "id"),
        .action = readRequired<kestro::FinderAction>(json, "action"),
        .urls = readRequired<std::vector<kestro::Url>>(json, "urls"),
        .createdAt = readRequired<kestro::Date>(json, "createdAt"),
        .sourceVersion = readRequired<std::string>(json, "sourceVersion"),
    };
}
