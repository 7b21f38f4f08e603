/*
 * Translates between the app's URLs and typed requests. Parsing checks the scheme, takes the host
 * as the verb and reads the query items through a small helper, whose path list throws when a path
 * is missing or relative. Optional parameters that are absent or unreadable do not fail the link:
 * they fall back to a default or stay empty. The reverse direction builds a URL from a verb, paths
 * and parameters, with the same "path" items that parsing collects.
 */
#include "KestroCore/DeepLink.h"

#include <charconv>

#include "KestroCore/IPCContracts.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/Text.h"

namespace kestro {
namespace {

using ParseError = DeepLink::ParseError;

std::string describe(ParseError::Kind kind, const std::string &detail) {
    switch (kind) {
    case ParseError::Kind::unknownVerb:
        return "unknownVerb(" + detail + ")";
    case ParseError::Kind::relativePath:
        // A path goes through Log::fileToken instead of into the description as it is; the other
        // details appear verbatim.
        return "relativePath(" + Log::fileToken(detail) + ")";
    case ParseError::Kind::missingParameter:
        return "missingParameter(" + detail + ")";
    case ParseError::Kind::wrongScheme:
        return "wrongScheme";
    case ParseError::Kind::missingPath:
        return "missingPath";
    }
    return {};
}

class Query {
public:
    explicit Query(const Url &url) : items_(url.queryItems()) {}

    // The first item of that name decides; an item without "=" has no value.
    std::optional<std::string> value(std::string_view key) const {
        for (const auto &item : items_) {
            if (item.name == key) {
                return item.value;
            }
        }
        return std::nullopt;
    }

    template <NamedEnum E> std::optional<E> enumValue(std::string_view key) const {
        const auto text = value(key);
        // A missing value and an unknown one look the same to the caller, so value_or covers both.
        return text ? enumFromRaw<E>(*text) : std::nullopt;
    }

    // Every non-empty "path" value as a file URL, in order.
    std::vector<Url> paths() const {
        std::vector<Url> urls;
        for (const auto &item : items_) {
            if (item.name == "path" && item.value && !item.value->empty()) {
                urls.push_back(fileUrl(*item.value).standardized());
            }
        }
        // Items without a value or with an empty one were skipped, so a link with nothing but
        // "path=" ends here too.
        if (urls.empty()) {
            throw ParseError::missingPath();
        }
        return urls;
    }

    // A plain positive byte count: ASCII digits with an optional sign, nothing else.
    std::optional<std::int64_t> volumeBytes() const {
        auto text = value("volume").value_or("");
        std::string_view digits = text;
        // from_chars accepts a minus sign but no plus, so the plus is removed first.
        if (digits.starts_with('+')) {
            digits.remove_prefix(1);
        }
        std::int64_t bytes = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bytes);
        // The end check rejects "12MB", where parsing stops at "M"; the error check rejects
        // numbers too large for 64 bits, and the last test rejects "0" and "-5".
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || bytes <= 0) {
            return std::nullopt;
        }
        return bytes;
    }

private:
    static Url fileUrl(const std::string &value) {
        // A full file URL is tried first, then a plain absolute path; anything else has no folder
        // to be resolved against.
        if (auto url = Url::parse(value); url && url->isFileUrl()) {
            return *url;
        }
        if (value.starts_with('/')) {
            return Url::fileUrl(value);
        }
        throw ParseError::relativePath(value);
    }

    std::vector<QueryItem> items_;
};

} // namespace

// The description is built from the members, since the detail parameter has been moved from; both
// members must therefore be declared before it.
DeepLink::ParseError::ParseError(Kind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)), description_(describe(kind_, detail_)) {}

DeepLink DeepLink::parse(const Url &url) {
    if (url.scheme() != IPCContracts::urlScheme) {
        throw ParseError::wrongScheme();
    }
    // The verb matches in any letter case, while parameter names have to match exactly.
    const auto verb = text::lowercased(url.host());
    const Query query(url);
    if (verb == "open") {
        return {Open{query.paths()}};
    }
    if (verb == "extract") {
        auto paths = query.paths();
        return {Extract{
            .paths = std::move(paths),
            .mode = query.enumValue<ExtractMode>("mode").value_or(ExtractMode::folder),
            .password = query.value("password"),
        }};
    }
    if (verb == "compress") {
        auto paths = query.paths();
        return {Compress{
            .paths = std::move(paths),
            .format = query.enumValue<CompressFormat>("format").value_or(CompressFormat::zip),
            .level = query.enumValue<CompressLevel>("level"),
            .encrypt = query.value("encrypt") == "1",
            .volumeBytes = query.volumeBytes(),
        }};
    }
    if (verb == "test") {
        // Only the first path is used, but all of them are read: a relative second path still
        // makes the link fail.
        return {Test{query.paths().front()}};
    }
    if (verb == "split") {
        return {Split{query.paths().front(), query.volumeBytes()}};
    }
    if (verb == "join") {
        return {Join{query.paths().front()}};
    }
    if (verb == "request") {
        const auto id = query.value("id");
        const auto uuid = id ? Uuid::parse(*id) : std::nullopt;
        // A missing id and one that is no UUID give the same error.
        if (!uuid) {
            throw ParseError::missingParameter("id");
        }
        return {Request{*uuid}};
    }
    throw ParseError::unknownVerb(verb);
}

// Paths come first in their given order, then the parameters sorted by key, as the map holds them.
// The verb is not checked here, and a parameter named "path" would be read back as one more path.
std::optional<Url> DeepLink::url(std::string_view verb, const std::vector<Url> &paths,
                                 const std::map<std::string, std::string> &parameters) {
    std::vector<QueryItem> items;
    for (const auto &path : paths) {
        items.push_back({"path", path.path()});
    }
    for (const auto &[key, value] : parameters) {
        items.push_back({key, value});
    }
    return Url::fromComponents(IPCContracts::urlScheme, verb, "", items);
}

} // namespace kestro
