#pragma once

#include <string>
#include <vector>

#include "KestroSupport/Url.h"

namespace kestro {

// What one start of the program was asked: the URLs (links of our scheme, files) in the order given, and whether
// it was told to stay in the background. A start with neither is a plain launch.
struct LaunchArguments {
    static constexpr std::string_view backgroundFlag = "--background";

    std::vector<Url> urls;
    bool background = false;

    // Paths are made absolute against the current folder, so a running instance can use them; texts that are no
    // URL and no path are dropped.
    static LaunchArguments parse(const std::vector<std::string> &arguments);
    // The same request as arguments for another instance.
    std::vector<std::string> forwarded() const;

    bool isPlainLaunch() const { return urls.empty() && !background; }
};

} // namespace kestro
