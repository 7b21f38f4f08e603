#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KestroSupport/Url.h"

namespace kestro {

// What one start of the program was asked: the URLs (links of our scheme, files) in the order given, whether it
// was told to stay in the background, and the desktop's token for bringing its window to the front. A start with
// no URLs that is not in the background is a plain launch.
struct LaunchArguments {
    std::vector<Url> urls;
    bool background = false;
    // An X11 startup id or a Wayland activation token, as the desktop gave it; the window shown for this start
    // uses it once.
    std::optional<std::string> activationToken;
    // Relative paths that could not be made absolute because the current folder is gone; they are refused.
    std::vector<std::string> unresolved;

    // URLs and paths, from the command line or the bus. Paths are made absolute against the current folder, so a
    // running instance can use them (or noted as unresolved when the current folder no longer exists); texts that
    // are no URL and no path are dropped.
    static LaunchArguments parse(const std::vector<std::string> &operands);
    // The URLs as texts, for another instance.
    std::vector<std::string> forwarded() const;

    bool isPlainLaunch() const { return urls.empty() && !background; }
};

} // namespace kestro
