/*
 * Connects the file manager to the configuration and the request queue. The set of watched folders
 * is derived from the mounted volumes and the configuration, and is worked out again whenever
 * either is reported changed. Building a menu checks the selection against that set and composes
 * entries from the current snapshot; a click passes the entry's own action and links to the
 * dispatcher.
 */
#include "KestroFinderExtension/FinderSync.h"

#include <algorithm>

#include "KestroCore/ContextResolver.h"
#include "KestroCore/FinderMenuKind.h"
#include "KestroCore/FinderScope.h"
#include "KestroCore/FinderSelectionItem.h"
#include "KestroCore/MenuComposer.h"
#include "KestroSupport/Log.h"

namespace kestro {

namespace {

bool isInside(const Url &url, const Url &folder) {
    const std::string folderPath = folder.path();
    const std::string path = url.path();
    if (folderPath == "/") {
        return true;
    }
    // The separator check keeps "/mnt/ab" out of "/mnt/a". Indexing is in range because a path
    // that starts with the folder's path and differs from it is longer. The root is handled above
    // since its path already ends in the separator.
    return path == folderPath || (path.starts_with(folderPath) && path[folderPath.size()] == '/');
}

// The length of the path of the deepest folder in `folders` that holds `url`, or none.
std::optional<std::size_t> deepestHolder(const std::set<Url> &folders, const Url &url) {
    std::optional<std::size_t> deepest;
    for (const Url &folder : folders) {
        if (isInside(url, folder)) {
            // All folders that hold the item are prefixes of the same path, so the longest path is
            // the deepest folder.
            deepest = std::max(deepest.value_or(0), folder.path().size());
        }
    }
    return deepest;
}

} // namespace

// The cache's first load posts volumesChanged while cache_ is still being set. This relies on the
// poster not running a task before it returns, as the handler reads cache_.
FinderSync::FinderSync(FileManagerHost &host, FinderSyncEnvironment environment)
    : host_(host), uptime_(std::move(environment.uptime)),
      cache_(std::make_unique<ConfigSnapshotCache>(environment.container, environment.notifications,
                                                   std::move(environment.postToMain), [this] { volumesChanged(); })),
      dispatcher_(environment.container, environment.buildVersion.value_or("0"), std::move(environment.launcher),
                  environment.notifications) {
    updateWatchedDirectories();
    Log::finder().info("Finder extension started (build " + environment.buildVersion.value_or("?") + ")");
}

void FinderSync::volumesChanged() {
    updateWatchedDirectories();
}

void FinderSync::updateWatchedDirectories() {
    const std::vector<Url> volumes = host_.mountedVolumes();
    // Computed with external volumes included whatever the configuration says, so isWatched can
    // recognise an item on a volume that is left out. It has to be refreshed even when the watched
    // set turns out unchanged.
    volumes_ = FinderScope::directories(volumes, true);
    const ConfigSnapshot snapshot = cache_->snapshot();
    const std::set<Url> wanted = FinderScope::directories(volumes, snapshot.config.watchesExternalVolumes);
    if (host_.watchedDirectories() == wanted) {
        return;
    }
    host_.setWatchedDirectories(wanted);
    Log::finder().info("Watching " + std::to_string(wanted.size()) + " location(s)");
}

std::optional<std::vector<HostMenuItem>> FinderSync::menu(int menuKind, const std::vector<Url> &selected) {
    const auto start = uptime_();
    const auto kind = finderMenuKind(menuKind);
    if (!kind || selected.empty() || selected.size() > ContextResolver::maximumSelection) {
        return std::nullopt;
    }
    // One item outside the watched folders is enough to withhold the menu for the whole selection.
    if (!std::ranges::all_of(selected, [this](const Url &url) { return isWatched(url); })) {
        return std::nullopt;
    }
    std::vector<FinderSelectionItem> items;
    items.reserve(selected.size());
    for (const Url &url : selected) {
        items.push_back({url, url.hasDirectoryPath()});
    }
    const auto context = ContextResolver::resolve(*kind, items);
    if (!context) {
        return std::nullopt;
    }
    const std::vector<FinderMenuItem> composed = MenuComposer::compose(*context, cache_->snapshot().config);
    if (composed.empty()) {
        return std::nullopt;
    }

    std::vector<HostMenuItem> menu;
    menu.reserve(composed.size());
    for (const FinderMenuItem &item : composed) {
        // The size is read before the entry is added, so the first tag is 1.
        menu.push_back({item.title, item.action, item.urls, static_cast<int>(menu.size()) + 1});
    }

    const double milliseconds = static_cast<double>((uptime_() - start).count()) / 1'000'000.0;
    if (milliseconds > slowMenuMilliseconds) {
        Log::finder().warning("menu(for:) took " + std::to_string(static_cast<long long>(milliseconds)) + " ms for " +
                              std::to_string(selected.size()) + " item(s)");
    }
    return menu;
}

// "/" holds every mount point, but a mounted volume is a file system of its own: an item is watched when the
// deepest watched folder that holds it is at least as deep as the deepest volume that holds it.
bool FinderSync::isWatched(const Url &url) const {
    if (!url.isFileUrl()) {
        return false;
    }
    // With "/" watched and "/mnt/usb" mounted but left out, "/mnt/usb/a" has a watched depth of 1
    // against a volume depth of 8 and is refused. Once "/mnt/usb" is watched too, 8 against 8
    // passes. If the host has no watched set, no item passes.
    const auto watched = deepestHolder(host_.watchedDirectories().value_or(std::set<Url>{}), url);
    return watched && deepestHolder(volumes_, url).value_or(0) <= *watched;
}

std::optional<Uuid> FinderSync::performAction(const HostMenuItem &item) {
    Log::finder().info("Dispatch " + std::string(rawValue(item.action)) + " for " + std::to_string(item.urls.size()) +
                       " item(s)");
    return dispatcher_.dispatch(item.action, item.urls);
}

} // namespace kestro
