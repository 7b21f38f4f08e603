#include "KestroEngine/SevenZipLauncher.h"

#include <cstdlib>

#include "KestroEngine/SevenZipLocator.h"

namespace kestro {

std::filesystem::path SevenZipLauncher::executable() {
    if (const char *overridden = std::getenv(std::string(overrideEnvironmentKey).c_str());
        overridden != nullptr && *overridden != '\0') {
        return overridden;
    }
    return SevenZipLocator::mainBundleRoot() / helperRelativePath;
}

std::vector<std::string> SevenZipLauncher::arguments(const Reach &reach, const std::filesystem::path &tool,
                                                     const std::vector<std::string> &toolArguments) {
    std::vector<std::string> arguments;
    for (const auto &path : reach.readable) {
        arguments.insert(arguments.end(), {"--read", path.string()});
    }
    if (reach.writable) {
        arguments.insert(arguments.end(), {"--write", reach.writable->string()});
    }
    arguments.insert(arguments.end(), {"--", tool.string()});
    arguments.insert(arguments.end(), toolArguments.begin(), toolArguments.end());
    return arguments;
}

} // namespace kestro
