#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestroCore/FinderAction.h"
#include "KestroSupport/Date.h"
#include "KestroSupport/Url.h"
#include "KestroSupport/Uuid.h"

namespace kestro {

// One menu action that the file-manager extension hands to the main program as a file in the request queue.
struct ActionRequest {
    Uuid id;
    FinderAction action;
    std::vector<Url> urls;     // in menu order; empty for `openSettings`
    Date createdAt;            // the expiry clock
    std::string sourceVersion; // the writer's build number, informational only

    // More than `IPCContracts::requestTimeToLive` after `createdAt`; a creation time in the future never expires.
    bool isExpired(Date now) const;

    bool operator==(const ActionRequest &) const = default;
};

} // namespace kestro

// Wire form: {"action","createdAt","id","sourceVersion","urls"}, every key required.
template <> struct nlohmann::adl_serializer<kestro::ActionRequest> {
    static void to_json(json &json, const kestro::ActionRequest &request);
    static kestro::ActionRequest from_json(const json &json);
};
