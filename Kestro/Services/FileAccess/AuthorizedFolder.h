#pragma once

#include <string>

#include <QByteArray>

#include <nlohmann/json_fwd.hpp>

#include "KestroSupport/Date.h"
#include "KestroSupport/Url.h"
#include "KestroSupport/Uuid.h"

namespace kestro {

// A folder the user granted to a broker that may touch only granted paths.
struct AuthorizedFolder {
    Uuid id;
    std::string path;    // standardised
    QByteArray bookmark; // lets a later run regain access to the folder
    Date addedAt;

    // True for the folder itself and everything below it, not for a sibling whose name merely begins with the
    // folder's name.
    bool covers(const Url &url) const;

    bool operator==(const AuthorizedFolder &) const = default;
};

// Every key is required; the bookmark is written in Base64.
void to_json(nlohmann::json &json, const AuthorizedFolder &folder);

} // namespace kestro

// A folder has no empty identity to read into, so reads construct one.
template <> struct nlohmann::adl_serializer<kestro::AuthorizedFolder> {
    static void to_json(json &json, const kestro::AuthorizedFolder &folder) { kestro::to_json(json, folder); }
    static kestro::AuthorizedFolder from_json(const json &json);
};
