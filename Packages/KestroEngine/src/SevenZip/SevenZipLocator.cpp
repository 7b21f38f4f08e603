/*
 * Finds the 7-Zip executable by trying up to three places in order: an override from the
 * environment map, the helper below the bundle root, and a development copy below a repository
 * root. The first path that passes the executable test wins, and otherwise the result is a
 * failure. The search takes its inputs as arguments, while the default locator gathers them from
 * the running process on each call.
 */
#include "KestroEngine/SevenZipLocator.h"

#include <unistd.h>

#include "KestroSupport/Log.h"

extern char **environ;

namespace kestro {

namespace {

bool isExecutableFile(const std::filesystem::path &path) {
    std::error_code error;
    // Execute permission alone would also admit a folder, hence the regular-file test; a path that
    // cannot be examined counts as no match.
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

SevenZipLocator::Result SevenZipLocator::locate(const std::filesystem::path &bundleRoot,
                                                const std::map<std::string, std::string> &environment,
                                                const std::optional<std::filesystem::path> &repositoryRoot) {
    if (const auto found = environment.find(std::string(overrideEnvironmentKey));
        found != environment.end() && !found->second.empty()) {
        const std::filesystem::path overridden(found->second);
        if (isExecutableFile(overridden)) {
            return overridden;
        }
        // A bad override is logged but does not end the search: the bundled helper is still tried.
        Log::engine().error("KESTRO_7ZZ_PATH does not point at an executable");
    }

    const std::filesystem::path candidate = bundleRoot / helperRelativePath;
    if (isExecutableFile(candidate)) {
        return candidate;
    }

    // The failure names the bundle path even when the development copy was tried as well.
    const Failure missing = HelperMissing{candidate.string()};
    const auto root = repositoryRoot ? repositoryRoot : repositoryRootForTests();
    if (!root) {
        return missing;
    }
    const std::filesystem::path development = *root / "Vendor/7zz/7zz";
    if (isExecutableFile(development)) {
        return development;
    }
    return missing;
}

std::optional<std::filesystem::path> SevenZipLocator::repositoryRootForTests() {
#ifdef KESTRO_DEVELOPMENT_SOURCE_FILE
    std::filesystem::path folder(KESTRO_DEVELOPMENT_SOURCE_FILE);
    // The first step only drops the file name, so the source file's own folder and up to seven
    // folders above it are tested.
    for (int level = 0; level < 8; ++level) {
        folder = folder.parent_path();
        std::error_code error;
        if (std::filesystem::exists(folder / "Vendor/engines.lock", error)) {
            return folder;
        }
    }
#endif
    return std::nullopt;
}

std::filesystem::path SevenZipLocator::mainBundleRoot() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // Two steps up from the program: "/opt/x/bin/app" gives "/opt/x/lib/kestro".
    return executable.parent_path().parent_path() / "lib/kestro";
}

std::map<std::string, std::string> SevenZipLocator::processEnvironment() {
    std::map<std::string, std::string> environment;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        // Only the first "=" splits, so "A=b=c" stores "b=c" under "A"; emplace keeps the first of
        // duplicate keys.
        if (const auto equals = text.find('='); equals != std::string_view::npos) {
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    return environment;
}

SevenZipLocator::Locator SevenZipLocator::defaultLocator() {
    return [] { return locate(mainBundleRoot(), processEnvironment(), std::nullopt); };
}

} // namespace kestro
