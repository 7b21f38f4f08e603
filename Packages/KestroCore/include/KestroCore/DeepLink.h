#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "KestroSupport/Json.h"
#include "KestroSupport/Url.h"
#include "KestroSupport/Uuid.h"

namespace kestro {

// A parsed link of the program's own scheme: kestro://VERB?KEY=VALUE&... The scheme and the verb (the host) are
// compared ignoring case; query keys are case-sensitive and count by their first occurrence, except "path", which
// may repeat. Optional values that are missing or unreadable fall back to their defaults and never fail a parse.
struct DeepLink {
    enum class ExtractMode { here, folder, ask };
    enum class CompressFormat { zip, sevenZip, ask };
    enum class CompressLevel { store, fast, normal, ultra };

    struct Open {
        std::vector<Url> paths;
        bool operator==(const Open &) const = default;
    };
    struct Extract {
        std::vector<Url> paths;
        ExtractMode mode = ExtractMode::folder;
        std::optional<std::string> password; // the link's own value, also when empty
        bool operator==(const Extract &) const = default;
    };
    struct Compress {
        std::vector<Url> paths;
        CompressFormat format = CompressFormat::zip;
        std::optional<CompressLevel> level;
        bool encrypt = false;
        std::optional<std::int64_t> volumeBytes;
        bool operator==(const Compress &) const = default;
    };
    struct Test {
        Url path;
        bool operator==(const Test &) const = default;
    };
    struct Split {
        Url path;
        std::optional<std::int64_t> volumeBytes;
        bool operator==(const Split &) const = default;
    };
    struct Join {
        Url path;
        bool operator==(const Join &) const = default;
    };
    struct Request {
        Uuid id;
        bool operator==(const Request &) const = default;
    };
    using Payload = std::variant<Open, Extract, Compress, Test, Split, Join, Request>;

    // Why a link was refused. `what()` is safe for logs: a path appears only as its file token.
    class ParseError : public std::exception {
    public:
        enum class Kind { unknownVerb, relativePath, missingParameter, wrongScheme, missingPath };

        static ParseError unknownVerb(std::string verb) { return {Kind::unknownVerb, std::move(verb)}; }
        static ParseError relativePath(std::string path) { return {Kind::relativePath, std::move(path)}; }
        static ParseError missingParameter(std::string key) { return {Kind::missingParameter, std::move(key)}; }
        static ParseError wrongScheme() { return {Kind::wrongScheme, {}}; }
        static ParseError missingPath() { return {Kind::missingPath, {}}; }

        Kind kind() const { return kind_; }
        // The lower-cased verb, the offending path value or the missing key; empty for the other kinds.
        const std::string &detail() const { return detail_; }
        const char *what() const noexcept override { return description_.c_str(); }

        bool operator==(const ParseError &other) const { return kind_ == other.kind_ && detail_ == other.detail_; }

    private:
        ParseError(Kind kind, std::string detail);
        Kind kind_;
        std::string detail_;
        std::string description_;
    };

    static constexpr std::string_view minimumVersion = "1.0.0";

    // Throws ParseError.
    static DeepLink parse(const Url &url);
    // kestro://VERB?path=...&path=...&KEY=VALUE..., the parameters in ascending key order; none when the parts
    // form no URL.
    static std::optional<Url> url(std::string_view verb, const std::vector<Url> &paths,
                                  const std::map<std::string, std::string> &parameters);

    Payload payload;

    bool operator==(const DeepLink &) const = default;
};

template <> struct EnumNames<DeepLink::ExtractMode> {
    static constexpr std::array<std::pair<DeepLink::ExtractMode, std::string_view>, 3> names{{
        {DeepLink::ExtractMode::here, "here"},
        {DeepLink::ExtractMode::folder, "folder"},
        {DeepLink::ExtractMode::ask, "ask"},
    }};
};

template <> struct EnumNames<DeepLink::CompressFormat> {
    static constexpr std::array<std::pair<DeepLink::CompressFormat, std::string_view>, 3> names{{
        {DeepLink::CompressFormat::zip, "zip"},
        {DeepLink::CompressFormat::sevenZip, "7z"},
        {DeepLink::CompressFormat::ask, "ask"},
    }};
};

template <> struct EnumNames<DeepLink::CompressLevel> {
    static constexpr std::array<std::pair<DeepLink::CompressLevel, std::string_view>, 4> names{{
        {DeepLink::CompressLevel::store, "store"},
        {DeepLink::CompressLevel::fast, "fast"},
        {DeepLink::CompressLevel::normal, "normal"},
        {DeepLink::CompressLevel::ultra, "ultra"},
    }};
};

} // namespace kestro
