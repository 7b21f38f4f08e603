#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestro {

// One item of a URL query. A value may be absent ("?flag") as opposed to empty ("?flag=").
struct QueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const QueryItem &) const = default;
};

// An absolute URL: file URLs for every path the program touches, and URLs of other schemes (the program's own
// "kestro:" links). Stored in its percent-encoded text form; accessors decode.
//
// Text forms follow the usual file-URL conventions: "file:///home/a%20b/x.zip", and a trailing "/" for folders
// ("file:///home/a/"). Query items are read with these rules: the first occurrence of a name wins in
// `queryValue`, "+" is a plain plus (never a space), and a name without "=" has no value.
class Url {
public:
    // A file URL for an absolute path (a relative one is resolved against the current folder). The path is kept
    // lexically as given apart from percent-encoding; a folder URL ends in "/".
    static Url fileUrl(std::string_view path, bool isDirectory = false);
    // Parses an absolute URL text ("scheme:..."); nullopt when it is not one.
    static std::optional<Url> parse(std::string_view text);
    // Builds a URL from parts; the parts are given decoded and percent-encoded here.
    // `path` may be empty; `host` may be empty (as in "file:///..."), and then "//" is written only for "file".
    static std::optional<Url> fromComponents(std::string_view scheme, std::string_view host, std::string_view path,
                                             const std::vector<QueryItem> &queryItems = {});

    const std::string &absoluteString() const { return text_; }
    std::string scheme() const; // lower-cased
    std::string host() const;   // decoded
    // The decoded path without a trailing "/" (except for the root "/").
    std::string path() const;
    std::string percentEncodedPath() const;
    std::optional<std::string> query() const;    // percent-encoded, without "?"
    std::optional<std::string> fragment() const; // percent-encoded, without "#"
    bool isFileUrl() const;
    bool hasDirectoryPath() const; // the encoded path ends in "/"

    std::vector<QueryItem> queryItems() const; // decoded, in order
    std::optional<std::string> queryValue(std::string_view name) const;

    std::string lastPathComponent() const;
    // The last component's extension, without the dot; "" when there is none (a leading dot is no extension).
    std::string pathExtension() const;
    Url appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    Url appendingPathExtension(std::string_view extension) const;
    Url deletingLastPathComponent() const; // a folder URL
    Url deletingPathExtension() const;
    // Lexical clean-up of the path: "." removed, "dir/.." collapsed, repeated "/" folded. No file-system access.
    Url standardized() const;

    auto operator<=>(const Url &other) const = default;
    bool operator==(const Url &other) const = default;

private:
    explicit Url(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// Percent-encoding of arbitrary UTF-8 text. Every byte outside `allowed` (and every non-ASCII byte) is encoded.
std::string percentEncode(std::string_view text, std::string_view allowedPunctuation);
// Decodes "%XX" escapes; nullopt on a malformed escape. "+" stays "+".
std::optional<std::string> percentDecode(std::string_view text);

// JSON form: the absolute string.
void to_json(nlohmann::json &json, const Url &url);
void from_json(const nlohmann::json &json, Url &url);

} // namespace kestro

template <> struct std::hash<kestro::Url> {
    std::size_t operator()(const kestro::Url &url) const noexcept {
        return std::hash<std::string>{}(url.absoluteString());
    }
};

// A Url has no empty value to read into, so JSON reads construct one (`json.get<Url>()`) through this serializer.
template <> struct nlohmann::adl_serializer<kestro::Url> {
    static void to_json(json &json, const kestro::Url &url);
    static kestro::Url from_json(const json &json);
};
