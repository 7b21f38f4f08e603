#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
    // nothing. Items are tagged 1 to n; a new menu replaces the previous menu's tags.
    std::optional<std::vector<HostMenuItem>> menu(int menuKind, const std::vector<Url> &selected);
    // The click on the item tagged `tag` of the last built menu; the request's id when one was written.
    std::optional<Uuid> performAction(int tag);
    // A volume was mounted, unmounted or renamed, or the configuration was reloaded.
    void volumesChanged();

    const ConfigSnapshotCache &cache() const { return *cache_; }

private:
    struct MenuPayload {
        FinderAction action;
        std::vector<Url> urls;
    };

    void updateWatchedDirectories();

    FileManagerHost &host_;
    std::function<std::chrono::nanoseconds()> uptime_;
    std::unique_ptr<ConfigSnapshotCache> cache_;
    RequestDispatcher dispatcher_;
    std::map<int, MenuPayload> payloads_;
    int nextTag_ = 1;
};

} // namespace kestro
