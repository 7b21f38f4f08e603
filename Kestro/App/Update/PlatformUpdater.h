#pragma once

namespace kestro {

// The updater that `SelfUpdater` drives, created not yet started.
class PlatformUpdater {
public:
    virtual ~PlatformUpdater() = default;

    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool enabled) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void startUpdater() = 0;
    // A check that the user asked for; the updater shows what it finds itself.
    virtual void checkForUpdates() = 0;
};

} // namespace kestro
