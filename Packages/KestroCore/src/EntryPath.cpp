#include "KestroCore/EntryPath.h"

#include <algorithm>

#include "HashCombine.h"
#include "KestroSupport/Text.h"
#include "PathSplit.h"

namespace kestro {
namespace {

std::string_view asChars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// Bytes that the code page cannot read are shown as ISO 8859-1. Such a name may be in a double-byte code page
// (Shift JIS, Big5, GBK), where a byte of 0x81 or above starts a character whose second byte may be 0x5C: that
// backslash belongs to the character, not a separator. It becomes U+FFFD, so the name never gains folders (or a
// leading separator) that it does not have; a real backslash separator right after such a byte stays in the name.
std::string lossyName(std::span<const std::uint8_t> bytes) {
    std::string name;
    name.reserve(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        name += text::utf8(bytes[i]);
        if (bytes[i] >= 0x81 && i + 1 < bytes.size()) {
            ++i;
            name += text::utf8(bytes[i] == '\\' ? char32_t{0xFFFD} : char32_t{bytes[i]});
        }
    }
    return name;
}

// Always gives a string: the chosen code page, else the lossy reading above.
std::string decodeName(std::span<const std::uint8_t> bytes, NameEncoding encoding) {
    // Most names are UTF-8 already, which needs no converter.
    if (encoding == NameEncoding::utf8 && text::isValidUtf8(asChars(bytes))) {
        return std::string(asChars(bytes));
    }
    if (auto decoded = text::decode(asChars(bytes), stringEncoding(encoding))) {
        return std::move(*decoded);
    }
    return lossyName(bytes);
}

bool isTidy(std::string_view name) {
    return name.find('\\') == std::string_view::npos && name.find("//") == std::string_view::npos &&
           !name.starts_with("./") && !name.starts_with('/') && !name.ends_with('/');
}

// Byte-wise work is safe on UTF-8: "/" and "\" never occur inside a multi-byte sequence.
std::string normalised(std::string_view name) {
    if (isTidy(name)) {
        return std::string(name);
    }
    std::string slashed(name);
    std::ranges::replace(slashed, '\\', '/');
    std::string_view rest = slashed;
    while (rest.starts_with("./")) {
        rest.remove_prefix(2);
    }
    std::string collapsed;
    collapsed.reserve(rest.size());
    for (const char c : rest) {
        if (c != '/' || collapsed.empty() || collapsed.back() != '/') {
            collapsed += c;
        }
    }
    std::string_view trimmed = collapsed;
    if (trimmed.ends_with('/')) {
        trimmed.remove_suffix(1);
    }
    if (trimmed.starts_with('/')) {
        trimmed.remove_prefix(1);
    }
    return std::string(trimmed);
}

std::vector<std::string> splitComponents(std::string_view path) {
    const auto pieces = splitPathSkippingEmpty(path);
    return {pieces.begin(), pieces.end()};
}

std::size_t componentCount(std::string_view path) {
    return path.empty() ? 0 : static_cast<std::size_t>(std::ranges::count(path, '/')) + 1;
}

} // namespace

EntryPath::EntryPath(std::vector<std::uint8_t> rawBytes, std::string_view decoded)
    : rawBytes_(std::move(rawBytes)), path_(normalised(decoded)),
      isAbsolute_(decoded.starts_with('/') || decoded.starts_with('\\')) {
    shareRawBytesWithPath();
}

void EntryPath::shareRawBytesWithPath() {
    if (asChars(rawBytes_) == path()) {
        rawBytes_ = {};
        rawIsPath_ = true;
    }
}

std::vector<std::uint8_t> EntryPath::rawBytes() const {
    return rawIsPath_ ? std::vector<std::uint8_t>(path().begin(), path().end()) : rawBytes_;
}

bool EntryPath::hasRawBytes(std::span<const std::uint8_t> bytes) const {
    return rawIsPath_ ? asChars(bytes) == path() : std::ranges::equal(bytes, rawBytes_);
}

EntryPath::EntryPath(std::span<const std::uint8_t> rawBytes, NameEncoding encoding) {
    if (encoding == NameEncoding::utf8 && text::isValidUtf8(asChars(rawBytes))) {
        *this = EntryPath(asChars(rawBytes));
    } else {
        *this = EntryPath(std::vector<std::uint8_t>(rawBytes.begin(), rawBytes.end()), decodeName(rawBytes, encoding));
    }
}

EntryPath::EntryPath(std::string_view decoded) {
    // Most names are tidy already: their path is their bytes, kept once, without a copy to compare first.
    if (isTidy(decoded)) {
        path_ = std::string(decoded);
        rawIsPath_ = true;
    } else {
        *this = EntryPath(std::vector<std::uint8_t>(decoded.begin(), decoded.end()), decoded);
    }
}

std::vector<std::string> EntryPath::components() const {
    return storedComponents_ ? *storedComponents_ : splitComponents(path());
}

std::size_t EntryPath::depth() const {
    return storedComponents_ ? storedComponents_->size() : componentCount(path());
}

std::string EntryPath::name() const {
    if (storedComponents_) {
        return storedComponents_->empty() ? std::string() : storedComponents_->back();
    }
    const auto slash = path().rfind('/');
    return slash == std::string::npos ? path() : path().substr(slash + 1);
}

std::string EntryPath::parent() const {
    const auto all = components();
    std::string joined;
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        if (i > 0) {
            joined += '/';
        }
        joined += all[i];
    }
    return joined;
}

bool EntryPath::isValidUTF8() const {
    return text::isValidUtf8(rawIsPath_ ? std::string_view(path()) : asChars(rawBytes_));
}

EntryPath EntryPath::redecoded(NameEncoding encoding) const {
    return EntryPath(rawBytes(), encoding);
}

void to_json(nlohmann::json &json, const EntryPath &path) {
    json = {{"rawBytes", path.rawBytes()},
            {"path", path.path()},
            {"components", path.components()},
            {"isAbsolute", path.isAbsolute_}};
}

void from_json(const nlohmann::json &json, EntryPath &path) {
    EntryPath decoded;
    const auto bytes = json::readRequired<nlohmann::json>(json, "rawBytes");
    if (!bytes.is_array()) {
        throw JsonDecodeError("rawBytes: expected a list of bytes");
    }
    for (const auto &byte : bytes) {
        decoded.rawBytes_.push_back(json::integerValue<std::uint8_t>(byte, "rawBytes"));
    }
    decoded.path_ = json::readRequired<std::string>(json, "path");
    auto components = json::readRequired<std::vector<std::string>>(json, "components");
    if (components != splitComponents(decoded.path())) {
        decoded.storedComponents_ = std::move(components);
    }
    decoded.isAbsolute_ = json::readRequired<bool>(json, "isAbsolute");
    decoded.shareRawBytesWithPath();
    path = std::move(decoded);
}

} // namespace kestro

std::size_t std::hash<kestro::EntryPath>::operator()(const kestro::EntryPath &path) const noexcept {
    std::size_t seed = 0;
    const auto raw = path.rawBytes();
    kestro::hashCombine(seed, std::string_view(reinterpret_cast<const char *>(raw.data()), raw.size()));
    kestro::hashCombine(seed, path.path());
    kestro::hashCombine(seed, path.isAbsolute());
    return seed;
}
