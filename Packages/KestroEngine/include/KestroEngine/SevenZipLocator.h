#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestro {

// Finds the 7zz tool: an override from the environment, the tool inside the program's bundle, and in development
// builds a copy inside the source checkout. Reads the file system afresh on every call.
struct SevenZipLocator {
    SevenZipLocator() = delete;

    static constexpr std::string_view overrideEnvironmentKey = "KESTRO_7ZZ_PATH";
    static constexpr std::string_view helperRelativePath = "Contents/Helpers/7zz";

    // The tool is nowhere; names where the bundle should have held it.
    struct HelperMissing {
        std::string expectedPath;
        bool operator==(const HelperMissing &) const = default;
    };
    using Failure = std::variant<HelperMissing>;
    using Result = std::variant<std::filesystem::path, Failure>;
    using Locator = std::function<Result()>;

    static Result locate(const std::filesystem::path &bundleRoot, const std::map<std::string, std::string> &environment,
                         const std::optional<std::filesystem::path> &repositoryRoot);

    // The checkout's root in a development build: the nearest of eight folders around this source file that holds
    // "Vendor/engines.lock". Always none in other builds.
    static std::optional<std::filesystem::path> repositoryRootForTests();

    // The install tree's bundle root, "<prefix>/lib/kestro" beside the running program's "<prefix>/bin".
    static std::filesystem::path mainBundleRoot();
    static std::map<std::string, std::string> processEnvironment();

    // Locates with the main bundle and the environment as they are at each call.
    static Locator defaultLocator();
};

} // namespace kestro
