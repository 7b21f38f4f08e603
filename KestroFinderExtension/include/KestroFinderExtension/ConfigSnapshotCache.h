#pragma once

#include <memory>
#include <mutex>

#include "KestroFinderExtension/ConfigSnapshot.h"
#include "KestroFinderExtension/MainThreadPoster.h"
#include "KestroSupport/DistributedNotifications.h"
#include "KestroSupport/Url.h"

namespace kestro {

class ConfigReloadQueue;

// Keeps the last reading of the container's "finder.json" in memory, so that building a menu never touches a file.
// The file is read again on its own serial thread whenever the configuration folder's entries change (or the folder
// is moved) and whenever the main program announces a changed configuration. The extension never writes the file,
// and never moves a damaged one aside: that is the main program's job.
class ConfigSnapshotCache {
public:
    // Reads the file on the calling thread before it returns, then starts watching. `notifications` may be null (no
    // session bus) and must otherwise outlive the cache. After every reload, `onReloaded` is posted to the main
    // thread; it is not called once the cache is gone.
    ConfigSnapshotCache(Url container, DistributedNotifications *notifications, MainThreadPoster postToMain,
                        std::function<void()> onReloaded);
    ~ConfigSnapshotCache();
    ConfigSnapshotCache(const ConfigSnapshotCache &) = delete;
    ConfigSnapshotCache &operator=(const ConfigSnapshotCache &) = delete;

    // A copy of the configuration in force; any thread.
    ConfigSnapshot snapshot() const;
    // Reads the file again and replaces the snapshot whole.
    void reload();
    // False when the configuration folder could not be watched; the notification still triggers reloads then.
    bool isWatchingFolder() const;

private:
    void startObserving(DistributedNotifications *notifications);

    mutable std::mutex lock_;
    ConfigSnapshot snapshot_;
    Url container_;
    MainThreadPoster postToMain_;
    // Shared with the tasks posted to the main thread, which hold it weakly.
    std::shared_ptr<std::function<void()>> onReloaded_;
    std::unique_ptr<ConfigReloadQueue> queue_;
    NotificationObservation configChanged_;
};

} // namespace kestro
