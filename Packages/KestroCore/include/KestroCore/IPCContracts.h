#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "KestroSupport/Url.h"
#include "KestroSupport/Uuid.h"

namespace kestro {

// How the main program and the file-manager extension find, wake and notify each other. Both executables build
// these values from here, so they cannot drift apart.
class IPCContracts {
public:
    IPCContracts() = delete;

    static constexpr std::string_view urlScheme = "kestro";
    static constexpr std::string_view requestHost = "request";
    static constexpr std::string_view mainAppBundleIdentifier = "com.tavmir.kestro";
    static constexpr std::string_view finderExtensionBundleIdentifier = "com.tavmir.kestro.finder";
    // Posted by the main program after it saved a configuration file.
    static constexpr std::string_view configChangedNotification = "com.tavmir.kestro.config-changed";
    // Posted by the extension when waking the main program through the URL failed.
    static constexpr std::string_view requestPostedNotification = "com.tavmir.kestro.request-posted";
    // A request created longer ago than this is expired.
    static constexpr std::chrono::seconds requestTimeToLive{600};

    // "kestro://request?id=<upper-case UUID>".
    static Url requestURL(const Uuid &id);
    // The id of a wake-up URL: scheme and host must match exactly, and only the first "id" item counts.
    static std::optional<Uuid> requestID(const Url &url);
};

} // namespace kestro
