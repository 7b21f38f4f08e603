/*
 * Builds, reads and edits URLs that are kept as one escaped text. The factories produce that text;
 * the accessors split it afresh on each call, so no separate parts have to be kept in step with
 * it. Editing functions replace the path among the split parts and join them into a new `Url`,
 * leaving the original unchanged. Parts are cut while still escaped and decoded afterwards, so
 * that an escaped delimiter is not mistaken for a real one.
 */
#include "KestroSupport/Url.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"
#include "UrlText.h"

namespace kestro {
namespace {

using urltext::UrlParts;

std::string asciiLowercase(std::string_view text) {
    std::string lower(text);
    // Changes A to Z and nothing else, whatever the locale, and leaves the bytes of non-ASCII
    // characters intact.
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower;
}

// Every stored text holds only valid escapes (`parse` escapes a stray "%"), so decoding its parts cannot fail.
std::string decoded(std::string_view encoded) {
    return percentDecode(encoded).value();
}

// The path without trailing slashes, except that the root stays "/".
std::string_view trimmedPath(std::string_view path) {
    // The size test keeps the last slash: "/a//" becomes "/a", and "//" becomes "/". An empty path
    // stays empty.
    while (path.size() > 1 && path.ends_with('/')) {
        path.remove_suffix(1);
    }
    return path;
}

// The last segment of a percent-encoded path, trailing slashes ignored.
std::string_view lastSegment(std::string_view path) {
    const auto trimmed = trimmedPath(path);
    if (trimmed == "/") {
        return trimmed;
    }
    const auto slash = trimmed.rfind('/');
    return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

// Where the extension's dot stands in a segment: after the first character only, so ".bashrc" has none.
std::optional<std::size_t> extensionDot(std::string_view segment) {
    // The last dot counts, so "a.tar.gz" gives 5. "a." gives 1, a dot with an empty extension
    // behind it.
    const auto dot = segment.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || segment == "/") {
        return std::nullopt;
    }
    return dot;
}

// Replaces the last segment of `path` (trailing slashes ignored and kept) by `segment`.
std::string replacingLastSegment(std::string_view path, std::string_view segment) {
    // With "/a/b.txt/" and the new segment "b", the head is "/a/" and the tail "/", which gives
    // "/a/b/". The segment goes in as it is, so it must already be escaped.
    const auto trimmed = trimmedPath(path);
    const auto slash = trimmed.rfind('/');
    const auto head = slash == std::string_view::npos ? std::string_view{} : trimmed.substr(0, slash + 1);
    return std::string(head) + std::string(segment) + std::string(path.substr(trimmed.size()));
}

// "." and empty segments dropped, "dir/.." collapsed, ".." above the root dropped; a path that ends in a folder
// reference ("/", "." or "..") keeps its trailing "/".
std::string removingDotSegments(std::string_view path) {
    // Expects a path that starts with "/", since scanning begins at index 1; `standardized` checks
    // this first. "/a/./b/../c" keeps "a", adds "b", drops it at ".." and adds "c", which gives
    // "/a/c".
    std::vector<std::string_view> kept;
    bool endsInFolder = false;
    // The bound includes `path.size()` so that a trailing slash yields one last empty segment: in
    // "/a/" the scan reaches start 3, finds "" and sets `endsInFolder`.
    for (std::size_t start = 1; start <= path.size();) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto segment = path.substr(start, end - start);
        endsInFolder = segment.empty() || segment == "." || segment == "..";
        if (segment == "..") {
            if (!kept.empty()) {
                kept.pop_back();
            }
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        start = end + 1;
    }
    std::string result;
    for (const auto segment : kept) {
        result += '/';
        result += segment;
    }
    if (result.empty() || endsInFolder) {
        result += '/';
    }
    return result;
}

// The dereference relies on the stored text starting with a valid scheme and a colon, which
// escaping leaves as they are. The parts are views into `text`, so that string must outlive them.
UrlParts partsOf(const std::string &text) {
    return *urltext::split(text);
}

} // namespace

Url Url::fileUrl(std::string_view path, bool isDirectory) {
    std::string absolutePath(path);
    if (!path.starts_with('/')) {
        // A relative path is fixed against the working directory at the time of the call; a later
        // change of directory does not affect the URL.
        absolutePath = std::filesystem::current_path().string() + "/" + absolutePath;
    }
    if (isDirectory && !absolutePath.ends_with('/')) {
        absolutePath += '/';
    }
    return Url("file://" + percentEncode(absolutePath, urltext::pathPunctuation));
}

std::optional<Url> Url::parse(std::string_view text) {
    // The scheme alone decides whether a text is accepted; other unsuitable characters are escaped
    // rather than refused, so "x:a b" is stored as "x:a%20b".
    if (!urltext::split(text)) {
        return std::nullopt;
    }
    return Url(urltext::escapeInvalidCharacters(text));
}

std::optional<Url> Url::fromComponents(std::string_view scheme, std::string_view host, std::string_view path,
                                       const std::vector<QueryItem> &queryItems) {
    if (!urltext::isValidScheme(scheme)) {
        return std::nullopt;
    }
    const bool hasAuthority = !host.empty() || asciiLowercase(scheme) == "file";
    // Without this rule the path would be read back as part of the host, or the host as part of the path.
    if ((hasAuthority && !path.empty() && !path.starts_with('/')) || (!hasAuthority && path.starts_with("//"))) {
        return std::nullopt;
    }
    const auto encodedHost = percentEncode(host, urltext::hostPunctuation);
    const auto encodedPath = percentEncode(path, urltext::pathPunctuation);
    std::string query;
    for (const auto &item : queryItems) {
        if (!query.empty()) {
            query += '&';
        }
        query += percentEncode(item.name, urltext::queryPunctuation);
        // A missing value gives "a" and an empty one "a=", a difference that `queryItems` restores
        // when it reads the text back.
        if (item.value) {
            query += '=';
            query += percentEncode(*item.value, urltext::queryPunctuation);
        }
    }
    // The parts view the local strings above, which must stay alive until `text()` has joined
    // them. With no query items the "?" is left out as well.
    const UrlParts parts{
        .scheme = scheme,
        .authority = hasAuthority ? std::optional<std::string_view>(encodedHost) : std::nullopt,
        .path = encodedPath,
        .query = queryItems.empty() ? std::nullopt : std::optional<std::string_view>(query),
        .fragment = std::nullopt,
    };
    return Url(parts.text());
}

std::string Url::scheme() const {
    return asciiLowercase(partsOf(text_).scheme);
}

std::string Url::host() const {
    auto authority = partsOf(text_).authority.value_or(std::string_view{});
    // User information ends at the last "@": "u@h:80" leaves "h:80", and the port is cut off
    // below.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // A bracketed IPv6 literal holds colons of its own; otherwise a colon starts the port.
    if (authority.starts_with('[')) {
        // The brackets stay in the result, so "[::1]:80" gives "[::1]". Without a closing bracket
        // the whole remainder is returned.
        const auto bracket = authority.find(']');
        return decoded(authority.substr(0, bracket == std::string_view::npos ? bracket : bracket + 1));
    }
    return decoded(authority.substr(0, authority.find(':')));
}

std::string Url::path() const {
    // Trailing slashes are dropped here, so ask `hasDirectoryPath` about them. An escaped "%2F"
    // comes out as an ordinary "/"; where that matters, use `percentEncodedPath`.
    return decoded(trimmedPath(partsOf(text_).path));
}

std::string Url::percentEncodedPath() const {
    return std::string(partsOf(text_).path);
}

std::optional<std::string> Url::query() const {
    // Returned still escaped, since after decoding an escaped "&" could not be told from a
    // separator.
    const auto query = partsOf(text_).query;
    return query ? std::optional<std::string>(*query) : std::nullopt;
}

std::optional<std::string> Url::fragment() const {
    const auto fragment = partsOf(text_).fragment;
    return fragment ? std::optional<std::string>(*fragment) : std::nullopt;
}

bool Url::isFileUrl() const {
    return scheme() == "file";
}

bool Url::hasDirectoryPath() const {
    return partsOf(text_).path.ends_with('/');
}

std::vector<QueryItem> Url::queryItems() const {
    std::vector<QueryItem> items;
    auto rest = partsOf(text_).query.value_or(std::string_view{});
    while (!rest.empty()) {
        const auto ampersand = std::min(rest.find('&'), rest.size());
        const auto item = rest.substr(0, ampersand);
        // Steps over the "&" as well, but not past the end when the last item has none. "a=1&&b"
        // gives "a" with the value "1" and "b" without a value; the empty item between them is
        // skipped.
        rest.remove_prefix(std::min(ampersand + 1, rest.size()));
        if (item.empty()) {
            continue;
        }
        // The first "=" separates, so "a=b=c" has the name "a" and the value "b=c".
        const auto equals = item.find('=');
        if (equals == std::string_view::npos) {
            items.push_back({decoded(item), std::nullopt});
        } else {
            items.push_back({decoded(item.substr(0, equals)), decoded(item.substr(equals + 1))});
        }
    }
    return items;
}

// The first item of that name wins. `nullopt` can mean that the name is absent or that this item
// has no "=".
std::optional<std::string> Url::queryValue(std::string_view name) const {
    for (auto &item : queryItems()) {
        if (item.name == name) {
            return std::move(item.value);
        }
    }
    return std::nullopt;
}

std::string Url::lastPathComponent() const {
    return decoded(lastSegment(partsOf(text_).path));
}

std::string Url::pathExtension() const {
    const auto segment = lastSegment(partsOf(text_).path);
    const auto dot = extensionDot(segment);
    // The dot is sought in the escaped segment, so an escaped "%2E" does not start an extension.
    return dot ? decoded(segment.substr(*dot + 1)) : std::string();
}

Url Url::appendingPathComponent(std::string_view component, bool isDirectory) const {
    auto parts = partsOf(text_);
    std::string path(parts.path);
    if (!path.ends_with('/')) {
        path += '/';
    }
    path += percentEncode(component, urltext::pathPunctuation);
    if (isDirectory && !path.ends_with('/')) {
        path += '/';
    }
    // `parts` merely views `path`, so the local string has to live until `text()` has run. The
    // same holds in the other editing functions that build a path.
    parts.path = path;
    return Url(parts.text());
}

Url Url::appendingPathExtension(std::string_view extension) const {
    auto parts = partsOf(text_);
    const auto segment = lastSegment(parts.path);
    // An empty path and the root have no name to extend. Otherwise the extension goes before
    // trailing slashes: "/a/b/" with "txt" becomes "/a/b.txt/".
    if (extension.empty() || segment.empty() || segment == "/") {
        return *this;
    }
    const auto path = replacingLastSegment(parts.path, std::string(segment) + "." +
                                                           percentEncode(extension, urltext::pathPunctuation));
    parts.path = path;
    return Url(parts.text());
}

Url Url::deletingLastPathComponent() const {
    auto parts = partsOf(text_);
    const auto trimmed = trimmedPath(parts.path);
    const auto slash = trimmed.rfind('/');
    // The slash before the removed segment stays: "/a/b/" becomes "/a/", and "/a" becomes "/". The
    // root stays as it is, and a path without a slash becomes empty.
    parts.path = slash == std::string_view::npos ? std::string_view{} : trimmed.substr(0, slash + 1);
    return Url(parts.text());
}

Url Url::deletingPathExtension() const {
    auto parts = partsOf(text_);
    const auto segment = lastSegment(parts.path);
    const auto dot = extensionDot(segment);
    if (!dot) {
        return *this;
    }
    // One extension goes at a time, so "/b.tar.gz" becomes "/b.tar".
    const auto path = replacingLastSegment(parts.path, segment.substr(0, *dot));
    parts.path = path;
    return Url(parts.text());
}

Url Url::standardized() const {
    auto parts = partsOf(text_);
    // A path without a leading slash, such as that of "mailto:x", would lose its first character
    // in `removingDotSegments`.
    if (!parts.path.starts_with('/')) {
        return *this;
    }
    const auto path = removingDotSegments(parts.path);
    parts.path = path;
    return Url(parts.text());
}

void to_json(nlohmann::json &json, const Url &url) {
    json = url.absoluteString();
}

void from_json(const nlohmann::json &json, Url &url) {
    url = nlohmann::adl_serializer<Url>::from_json(json);
}

} // namespace kestro

void nlohmann::adl_serializer<kestro::Url>::to_json(json &json, const kestro::Url &url) {
    kestro::to_json(json, url);
}

// Returns the value instead of filling in an existing object, so nlohmann::json needs no
// default-constructed `Url` to read one.
kestro::Url nlohmann::adl_serializer<kestro::Url>::from_json(const json &json) {
    if (!json.is_string()) {
        throw kestro::JsonDecodeError("expected a string for a URL");
    }
    // Parsing also escapes, so the resulting text can differ from the JSON string.
    auto url = kestro::Url::parse(json.get_ref<const std::string &>());
    if (!url) {
        throw kestro::JsonDecodeError("not a URL: " + json.get<std::string>());
    }
    return *url;
}
