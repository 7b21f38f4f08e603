#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "KestroCore/NameEncoding.h"
#include "KestroSupport/SharedString.h"

namespace kestro {

// One entry's name: the bytes exactly as the archive stores them, kept so that a listing can be decoded again in
// another code page, and the decoded, normalised path used for display and for the folder tree.
//
// Normalising only tidies separators: backslashes become "/", leading "./", runs of "/" and trailing and leading
// "/" go. "." and ".." components stay; making a path safe to extract is a separate step.
class EntryPath {
public:
    // The empty name.
    EntryPath() = default;
    // Decodes strictly in `encoding`; bytes that are invalid there are read as ISO 8859-1, so this never fails.
    EntryPath(std::span<const std::uint8_t> rawBytes, NameEncoding encoding);
    // A name that arrived already decoded; its raw bytes are its UTF-8 bytes.
    explicit EntryPath(std::string_view decoded);

    std::vector<std::uint8_t> rawBytes() const;
    // Whether the name is stored as exactly `bytes`, compared without a copy.
    bool hasRawBytes(std::span<const std::uint8_t> bytes) const;
    const std::string &path() const { return path_.str(); }
    // The path itself, whose copies share its storage.
    const SharedString &sharedPath() const { return path_; }
    // Split from the path on each call: a listing keeps hundreds of thousands of paths and rarely asks.
    std::vector<std::string> components() const;
    // Whether the decoded name began with "/" or "\" before normalising.
    bool isAbsolute() const { return isAbsolute_; }

    // The last component, or "" when there is none.
    std::string name() const;
    // All components but the last, joined with "/".
    std::string parent() const;
    std::size_t depth() const;
    bool isValidUTF8() const;
    EntryPath redecoded(NameEncoding encoding) const;

    // Two paths that read the same but come from different bytes differ.
    bool operator==(const EntryPath &) const = default;

    friend void to_json(nlohmann::json &json, const EntryPath &path);
    // Takes the stored fields as they are, without normalising again.
    friend void from_json(const nlohmann::json &json, EntryPath &path);

private:
    EntryPath(std::vector<std::uint8_t> rawBytes, std::string_view decoded);
    void shareRawBytesWithPath();

    // Empty when the raw bytes are those of the path, as they are for most names, which then are not kept twice.
    std::vector<std::uint8_t> rawBytes_;
    // Shared: a job's failures name their entries with the listing's own paths.
    SharedString path_;
    // Only for components read from JSON that the path does not split into.
    std::optional<std::vector<std::string>> storedComponents_;
    // The flags sit together: a listing keeps hundreds of thousands of paths.
    bool rawIsPath_ = false;
    bool isAbsolute_ = false;
};

} // namespace kestro

template <> struct std::hash<kestro::EntryPath> {
    std::size_t operator()(const kestro::EntryPath &path) const noexcept;
};
