#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KestroCore/FinderAction.h"
#include "KestroFinderExtension/ConfigSnapshotCache.h"
#include "KestroFinderExtension/FileManagerHost.h"
#include "KestroFinderExtension/HostMenuItem.h"
#include "KestroFinderExtension/RequestDispatcher.h"

namespace kestro {

// What the hosting process hands the extension when it starts it.
struct FinderSyncEnvironment {
    Url container;
    // May be null when no session bus is reachable; must otherwise outlive the extension.
    DistributedNotifications *notifications = nullptr;
    MainThreadPoster postToMain;
    std::shared_ptr<ProgramLauncher> launcher;
    // The build number of the hosting executable, when it has one.
    std::optional<std::string> buildVersion;
    // A monotonic clock, for the warning about slow menus.
    std::function<std::chrono::nanoseconds()> uptime = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
};

// The extension's principal object: the watched folders, the context menu of selected items and the dispatch of a
// chosen item. Every member runs on the host's main thread.
class FinderSync {
public:
    static constexpr double slowMenuMilliseconds = 30.0;

    // `host` must outlive the extension.
    FinderSync(FileManagerHost &host, FinderSyncEnvironment environment);

    // The flat menu for the file manager's menu kind (its raw value) and selection, or none when the extension adds
    // nothing. The host marks folders with a trailing slash: the extension never looks at the disk while the file
    // manager waits for its menu. Each item carries what it dispatches, so menus built later change nothing about it.
    std::optional<std::vector<HostMenuItem>> menu(int menuKind, const std::vector<Url> &selected);
    // The click on an item of a menu built before; the request's id when one was written.
    std::optional<Uuid> performAction(const HostMenuItem &item);
    // A volume was mounted, unmounted or renamed, or the configuration was reloaded.
    void volumesChanged();

    const ConfigSnapshotCache &cache() const { return *cache_; }

private:
    void updateWatchedDirectories();
    bool isWatched(const Url &url) const;

    FileManagerHost &host_;
    std::function<std::chrono::nanoseconds()> uptime_;
    std::unique_ptr<ConfigSnapshotCache> cache_;
    RequestDispatcher dispatcher_;
    // The root and every mounted volume, as of the last volume change.
    std::set<Url> volumes_;
};

} // namespace kestro
