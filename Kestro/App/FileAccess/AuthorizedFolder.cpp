/*
 * Decides whether a URL lies in an authorised folder by comparing standardised paths, and converts
 * such folders to and from JSON with the bookmark bytes as Base64 text.
 */
#include "FileAccess/AuthorizedFolder.h"

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"

namespace kestro {

bool AuthorizedFolder::covers(const Url &url) const {
    const auto target = url.standardized().path();
    auto root = Url::fileUrl(path).standardized().path();
    if (target == root) {
        return true;
    }
    // Without the slash, "/data/a" would also cover "/data/ab". The root "/" already ends with one
    // and stays as it is.
    if (!root.ends_with('/')) {
        root += '/';
    }
    return target.starts_with(root);
}

void to_json(nlohmann::json &json, const AuthorizedFolder &folder) {
    json = {
        {"id", folder.id},
        {"path", folder.path},
        {"bookmark", folder.bookmark.toBase64().toStdString()},
        {"addedAt", folder.addedAt},
    };
}

AuthorizedFolder decodeAuthorizedFolder(const nlohmann::json &json) {
    // The default decoding skips invalid characters, so aborting is what makes damaged text an
    // error.
    const auto bookmark = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(json::readRequired<std::string>(json, "bookmark")),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!bookmark) {
        throw JsonDecodeError("bookmark: expected Base64");
    }
    return AuthorizedFolder{
        .id = json::readRequired<Uuid>(json, "id"),
        .path = json::readRequired<std::string>(json, "path"),
        .bookmark = *bookmark,
        .addedAt = json::readRequired<Date>(json, "addedAt"),
    };
}

} // namespace kestro
