/*
 * Decides whether a granted folder covers a URL and converts grants to and from JSON, with the
 * bookmark bytes carried as Base64 text.
 */
#include "Services/FileAccess/AuthorizedFolder.h"

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"

namespace kestro {

bool AuthorizedFolder::covers(const Url &url) const {
    const auto target = url.standardized().path();
    auto root = Url::fileUrl(path).standardized().path();
    if (target == root) {
        return true;
    }
    // With the slash, "/home/a" becomes "/home/a/", which "/home/a/b" starts with and "/home/ab"
    // does not. The root "/" already ends in one; a second would match nothing below it.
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

} // namespace kestro

kestro::AuthorizedFolder nlohmann::adl_serializer<kestro::AuthorizedFolder>::from_json(const json &value) {
    using kestro::json::readRequired;
    // Without the abort option Qt skips invalid characters and returns damaged bytes instead of an
    // error.
    const auto bookmark =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(readRequired<std::string>(value, "bookmark")),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!bookmark) {
        throw kestro::JsonDecodeError("bookmark: expected Base64");
    }
    return {
        .id = readRequired<kestro::Uuid>(value, "id"),
        .path = readRequired<std::string>(value, "path"),
        .bookmark = *bookmark,
        .addedAt = readRequired<kestro::Date>(value, "addedAt"),
    };
}
