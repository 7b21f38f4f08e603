#include "KestroCore/GlobPattern.h"

#include "KestroSupport/Text.h"

#include <re2/re2.h>

#include <algorithm>

namespace kestro {
namespace {

constexpr std::string_view folderSuffix = "/**";

// The twelve characters that stand for themselves only when escaped. "*" and "?" are added for the rare
// character that merely begins with one of them (a star with a combining mark), which must stay literal.
constexpr std::string_view regexMetaCharacters = ".()+|^${}[]\\*?";

std::string body(std::string_view text) {
    if (text.ends_with(folderSuffix)) {
        text.remove_suffix(folderSuffix.size());
    }
    if (text.ends_with('/')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Meta characters are ASCII, and ASCII bytes never occur inside a multi-byte UTF-8 sequence, so a byte scan is
// exact.
std::string literal(std::string_view character) {
    std::string escaped;
    for (const char byte : character) {
        if (regexMetaCharacters.find(byte) != std::string_view::npos) {
            escaped += '\\';
        }
        escaped += byte;
    }
    return escaped;
}

std::string translate(std::string_view body) {
    const auto characters = text::graphemeClusters(body);
    std::string regex;
    for (std::size_t index = 0; index < characters.size(); ++index) {
        const auto &character = characters[index];
        if (character == "*") {
            if (index + 1 < characters.size() && characters[index + 1] == "*") {
                regex += ".*";
                ++index;
            } else {
                regex += "[^/]*";
            }
        } else if (character == "?") {
            regex += "[^/]";
        } else {
            regex += literal(character);
        }
    }
    return regex;
}

std::shared_ptr<const re2::RE2> compile(const std::string &regex) {
    re2::RE2::Options options;
    options.set_log_errors(false);
    // "**" spans any run of characters, line breaks in a file name included.
    options.set_dot_nl(true);
    return std::make_shared<const re2::RE2>(regex, options);
}

} // namespace

GlobPattern::GlobPattern(std::string_view patternText)
    : text_(text::trimmed(patternText, text::WhiteSpace::whitespacesAndNewlines)) {
    const auto patternBody = body(text_);
    componentOnly_ = patternBody.find('/') == std::string::npos;
    regex_ = translate(patternBody);
    matcher_ = compile(regex_);
}

bool GlobPattern::wholeMatch(std::string_view candidate) const {
    return matcher_->ok() && re2::RE2::FullMatch(candidate, *matcher_);
}

bool GlobPattern::matches(std::string_view relativePath) const {
    if (text_.empty()) {
        return false;
    }
    if (relativePath.starts_with('/')) {
        relativePath.remove_prefix(1);
    }
    if (componentOnly_) {
        std::size_t start = 0;
        while (start <= relativePath.size()) {
            const auto end = std::min(relativePath.find('/', start), relativePath.size());
            const auto component = relativePath.substr(start, end - start);
            if (!component.empty() && wholeMatch(component)) {
                return true;
            }
            start = end + 1;
        }
        return false;
    }
    // A path pattern also covers everything below a matching folder, counted from the archive root.
    for (auto candidate = relativePath;;) {
        if (wholeMatch(candidate)) {
            return true;
        }
        const auto slash = candidate.rfind('/');
        if (slash == std::string_view::npos) {
            return false;
        }
        candidate = candidate.substr(0, slash);
    }
}

std::optional<std::string> GlobPattern::sevenZipExcludeName() const {
    // A pattern with an empty body matches nothing, so the tool must not exclude anything for it either.
    if (!componentOnly_ || regex_.empty()) {
        return std::nullopt;
    }
    std::string_view name = text_;
    if (name.ends_with(folderSuffix)) {
        name.remove_suffix(folderSuffix.size());
    }
    return std::string(name);
}

} // namespace kestro

std::size_t std::hash<kestro::GlobPattern>::operator()(const kestro::GlobPattern &pattern) const noexcept {
    // The other two fields follow from the text.
    return std::hash<std::string>{}(pattern.text());
}
