#include "App/Shell/DefaultArchiveOpener.h"

#include "KestroSupport/Log.h"

namespace kestro {

std::function<void(std::vector<Url>)> defaultArchiveOpener() {
    return [](const std::vector<Url> &archives) {
        // There is no archive window to open them in yet; each one is reported, so no request vanishes unnoticed.
        for (const auto &archive : archives) {
            Log::app().error("Open archive failed: no archive window for " + Log::fileToken(archive));
        }
    };
}

} // namespace kestro
