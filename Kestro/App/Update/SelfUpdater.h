#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "App/Update/PlatformUpdater.h"
#include "App/Update/UpdateService.h"

namespace kestro {

// The update service over a platform updater, started only when the build carries a usable update-signing key.
class SelfUpdater : public UpdateService {
public:
    using UpdaterFactory = std::function<std::unique_ptr<PlatformUpdater>()>;

    // The program's own: the key of the build information and the package-managed updater.
    SelfUpdater();
    // `publicKey` is the build's key entry (none when it has none); `makeUpdater` makes a not-started updater.
    SelfUpdater(std::optional<std::string> publicKey, UpdaterFactory makeUpdater);

    void start(bool automaticChecks, bool automaticDownloads) override;
    void setAutomaticChecks(bool enabled) override;
    void setAutomaticDownloads(bool enabled) override;
    void checkForUpdates() override;

    bool isStarted() const { return controller_ != nullptr; }

    // A text that, trimmed at both ends, is strict Base64 of exactly 32 bytes.
    static bool isUsablePublicKey(std::string_view entry);
    // The update-signing key of this build, none in a developer's build.
    static std::optional<std::string> bundledPublicKey();

private:
    std::optional<std::string> publicKey_;
    UpdaterFactory makeUpdater_;
    std::unique_ptr<PlatformUpdater> controller_;
};

} // namespace kestro
