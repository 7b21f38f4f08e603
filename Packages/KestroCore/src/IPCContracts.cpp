/*
 * Packs a request's id into a wake-up URL and reads it back, with scheme, host and the "id" query
 * item as the shared contract.
 */
#include "KestroCore/IPCContracts.h"

#include <string>

namespace kestro {

Url IPCContracts::requestURL(const Uuid &id) {
    const auto url = Url::fromComponents(urlScheme, requestHost, "", {{"id", id.text()}});
    return url ? *url : Url::fileUrl("/", true);
}

std::optional<Uuid> IPCContracts::requestID(const Url &url) {
    // `Url::scheme()` lower-cases, and the wake-up URL's scheme must match as written.
    const auto schemePrefix = std::string(urlScheme) + ":";
    if (!url.absoluteString().starts_with(schemePrefix) || url.host() != requestHost) {
        return std::nullopt;
    }
    for (const auto &item : url.queryItems()) {
        if (item.name == "id") {
            // The first "id" item decides; if it has no value, later ones aren't tried.
            return item.value ? Uuid::parse(*item.value) : std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace kestro
