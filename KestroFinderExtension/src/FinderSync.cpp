#include "KestroFinderExtension/FinderSync.h"

#include <algorithm>
#include <filesystem>

#include "KestroCore/ContextResolver.h"
#include "KestroCore/FinderMenuKind.h"
#include "KestroCore/FinderScope.h"
#include "KestroCore/FinderSelectionItem.h"
#include "KestroCore/MenuComposer.h"
#include "KestroSupport/Log.h"

namespace kestro {

namespace {

// The directory flag from the file system; a trailing slash decides when the item cannot be examined.
bool isDirectory(const Url &url) {
    std::error_code error;
    const auto status = std::filesystem::status(url.path(), error);
    if (error || status.type() == std::filesystem::file_type::not_found) {
        return url.hasDirectoryPath();
    }
    return status.type() == std::filesystem::file_type::directory;
}

bool isInside(const Url &url, const Url &folder) {
    const std::string folderPath = folder.path();
    const std::string path = url.path();
    if (folderPath == "/") {
        return true;
    }
    return path == folderPath || (path.starts_with(folderPath) && path[folderPath.size()] == '/');
}

} // namespace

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
    const auto watched = host_.watchedDirectories().value_or(std::set<Url>{});
    const auto isWatched = [&watched](const Url &url) {
        return url.isFileUrl() &&
               std::ranges::any_of(watched, [&url](const Url &folder) { return isInside(url, folder); });
    };
    if (!std::ranges::all_of(selected, isWatched)) {
        return std::nullopt;
    }
    std::vector<FinderSelectionItem> items;
    items.reserve(selected.size());
    for (const Url &url : selected) {
        items.push_back({url, isDirectory(url)});
    }
    const auto context = ContextResolver::resolve(*kind, items);
    if (!context) {
        return std::nullopt;
    }
    const std::vector<FinderMenuItem> composed = MenuComposer::compose(*context, cache_->snapshot().config);
    if (composed.empty()) {
        return std::nullopt;
    }

    payloads_.clear();
    nextTag_ = 1;
    std::vector<HostMenuItem> menu;
    menu.reserve(composed.size());
    for (const FinderMenuItem &item : composed) {
        const int tag = nextTag_++;
        payloads_.insert_or_assign(tag, MenuPayload{item.action, item.urls});
        menu.push_back({item.title, item.action, tag});
    }

    const double milliseconds = static_cast<double>((uptime_() - start).count()) / 1'000'000.0;
    if (milliseconds > slowMenuMilliseconds) {
        Log::finder().warning("menu(for:) took " + std::to_string(static_cast<long long>(milliseconds)) + " ms for " +
                              std::to_string(selected.size()) + " item(s)");
    }
    return menu;
}

std::optional<Uuid> FinderSync::performAction(int tag) {
    const auto payload = payloads_.find(tag);
    if (payload == payloads_.end()) {
        Log::finder().error("Click with unknown tag " + std::to_string(tag) + "; menu was rebuilt?");
        return std::nullopt;
    }
    const auto &[action, urls] = payload->second;
    Log::finder().info("Dispatch " + std::string(rawValue(action)) + " for " + std::to_string(urls.size()) +
                       " item(s)");
    return dispatcher_.dispatch(action, urls);
}

} // namespace kestro
