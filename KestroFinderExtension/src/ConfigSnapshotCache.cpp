/*
 * Holds the latest menu configuration in memory, so readers copy it under a lock instead of
 * reading the disk. The constructor loads it once on the calling thread; later loads run on the
 * reload queue's thread, after a folder change or a notification. Each load swaps in the new
 * snapshot first and then posts the listener to the main thread, which therefore finds the new
 * values.
 */
#include "KestroFinderExtension/ConfigSnapshotCache.h"

#include <variant>

#include "ConfigReloadQueue.h"
#include "KestroCore/IPCContracts.h"
#include "KestroSupport/AppGroup.h"
#include "KestroSupport/AtomicJSONFile.h"
#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Json.h"
#include "KestroSupport/Log.h"

namespace kestro {

namespace {

ConfigSnapshot fallback() {
    return {FinderMenuConfig::standard(), true};
}

ConfigSnapshot corrupt(const Url &file, const JSONLoadError &error) {
    Log::finder().error("Corrupt JSON at " + file.lastPathComponent() + "; using defaults", loggedError(error));
    return fallback();
}

// Reads the file without ever moving it: only the main program sets a damaged configuration aside.
ConfigSnapshot readSnapshot(const Url &file) {
    const RawJSONFile raw(file, Log::finder(), FileSystem::standard(), &kestro::now);
    auto document = raw.read();
    if (auto *error = std::get_if<JSONLoadError>(&document)) {
        return corrupt(file, *error);
    }
    auto *json = std::get_if<nlohmann::json>(&document);
    if (json == nullptr) {
        return fallback(); // missing, or unreadable (already logged)
    }
    FinderMenuConfig config;
    try {
        config = json->get<FinderMenuConfig>();
    } catch (const nlohmann::json::exception &error) {
        // JSON that parses but does not fit the expected types, such as a number where a list
        // belongs, is reported and replaced by defaults just like text that does not parse.
        return corrupt(file, {JSONLoadError::Reason::unexpectedValue, {}, error.what()});
    } catch (const JsonDecodeError &error) {
        return corrupt(file, {JSONLoadError::Reason::unexpectedValue, {}, error.what()});
    }
    // An older or equal version is accepted as read; a higher one may mean something this code
    // does not know, so nothing of it is used.
    if (config.schemaVersion > FinderMenuConfig::currentSchemaVersion) {
        Log::finder().warning("finder.json is newer than this extension; using defaults");
        return fallback();
    }
    return {std::move(config), false};
}

} // namespace

ConfigSnapshotCache::ConfigSnapshotCache(Url container, DistributedNotifications *notifications,
                                         MainThreadPoster postToMain, std::function<void()> onReloaded)
    : snapshot_(fallback()), container_(std::move(container)), postToMain_(std::move(postToMain)),
      onReloaded_(std::make_shared<std::function<void()>>(std::move(onReloaded))) {
    // Runs before the queue exists, so this first load cannot overlap one on the queue's thread.
    reload();
    startObserving(notifications);
}

ConfigSnapshotCache::~ConfigSnapshotCache() {
    // No notification may queue a reload once the queue is gone.
    configChanged_.cancel();
    // Destroying the queue joins its thread, so a reload under way finishes while the members it
    // uses are still alive.
    queue_.reset();
}

ConfigSnapshot ConfigSnapshotCache::snapshot() const {
    const std::lock_guard guard(lock_);
    return snapshot_;
}

bool ConfigSnapshotCache::isWatchingFolder() const {
    return queue_->isWatching();
}

void ConfigSnapshotCache::reload() {
    const Url file =
        AppGroup::url(AppGroup::Directory::config, container_).appendingPathComponent(FinderMenuConfig::fileName);
    ConfigSnapshot next = readSnapshot(file);
    // Copied out for the log line because next is moved from below.
    const bool isFallback = next.isFallback;
    {
        const std::lock_guard guard(lock_);
        snapshot_ = std::move(next);
    }
    Log::finder().info(std::string("Config snapshot reloaded (fallback: ") + (isFallback ? "true" : "false") + ")");
    if (postToMain_) {
        // The posted task can run after the cache is gone. It holds the listener weakly, so the
        // lock then fails and nothing is called.
        postToMain_([listener = std::weak_ptr(onReloaded_)] {
            if (const auto onReloaded = listener.lock(); onReloaded && *onReloaded) {
                (*onReloaded)();
            }
        });
    }
}

void ConfigSnapshotCache::startObserving(DistributedNotifications *notifications) {
    // Created before observing, because the notification handler uses queue_.
    queue_ = std::make_unique<ConfigReloadQueue>([this] { reload(); });
    if (notifications != nullptr) {
        configChanged_ = notifications->observe(std::string(IPCContracts::configChangedNotification),
                                                [this] { queue_->async([this] { reload(); }); });
    }
    const auto folder = std::filesystem::path(AppGroup::url(AppGroup::Directory::config, container_).path());
    // A folder that does not exist cannot be watched, so it is created first. A failure here is
    // not reported directly; isWatchingFolder shows whether the watch succeeded.
    [[maybe_unused]] const auto ignored = FileSystem::standard().createFolders(folder);
    queue_->watch(folder);
}

} // namespace kestro
