#pragma once

#include "App/Update/PlatformUpdater.h"

namespace kestro {

// The updater of a program that the system's package manager keeps up to date: it keeps the two flags, never
// downloads, installs or runs anything, and answers a user's check by saying where updates come from.
class PackageManagedUpdater : public PlatformUpdater {
public:
    void setAutomaticallyChecksForUpdates(bool enabled) override { checks_ = enabled; }
    bool automaticallyChecksForUpdates() const override { return checks_; }
    void setAutomaticallyDownloadsUpdates(bool enabled) override { downloads_ = enabled; }
    bool automaticallyDownloadsUpdates() const override { return downloads_; }
    void startUpdater() override {}
    void checkForUpdates() override;

private:
    bool checks_ = false;
    bool downloads_ = false;
};

} // namespace kestro
