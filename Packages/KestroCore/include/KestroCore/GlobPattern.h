#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace kestro {

// One exclusion pattern of a create job, matched against an item's path inside the archive.
//
// The dialect: "*" and "?" stay within one path component, "**" crosses components, and a pattern whose body has
// no "/" is matched against every single component of the path. A body that ends in "/**" or "/" names a folder
// and everything below it.
class GlobPattern {
public:
    explicit GlobPattern(std::string_view patternText);

    // The pattern text, trimmed of white space and line breaks.
    const std::string &text() const { return text_; }
    // True when the body has no "/": the pattern is matched against each path component on its own.
    bool componentOnly() const { return componentOnly_; }
    // The regular expression of the body, without anchors.
    const std::string &regex() const { return regex_; }

    bool isEmpty() const { return text_.empty(); }

    // `relativePath` has its components joined by "/", relative to the archive root; one leading "/" is ignored.
    bool matches(std::string_view relativePath) const;

    // A name that the 7zz tool can exclude recursively by itself; unset for path patterns.
    std::optional<std::string> sevenZipExcludeName() const;

    friend bool operator==(const GlobPattern &a, const GlobPattern &b) {
        return a.text_ == b.text_ && a.componentOnly_ == b.componentOnly_ && a.regex_ == b.regex_;
    }

private:
    bool wholeMatch(std::string_view candidate) const;

    std::string text_;
    bool componentOnly_ = true;
    std::string regex_;
    // Compiled once; shared by copies, since a compiled expression is immutable.
    std::shared_ptr<const re2::RE2> matcher_;
};

} // namespace kestro

template <> struct std::hash<kestro::GlobPattern> {
    std::size_t operator()(const kestro::GlobPattern &pattern) const noexcept;
};
