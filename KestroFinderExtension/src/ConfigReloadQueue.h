#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "KestroSupport/UniqueFd.h"

namespace kestro {

// One serial background thread that runs queued tasks in order and, when a folder is watched, calls the change
// handler for every batch of changes to the folder's entries or to the folder itself.
class ConfigReloadQueue {
public:
    explicit ConfigReloadQueue(std::function<void()> onFolderChange);
    // Stops the thread; queued tasks that have not started are dropped.
    ~ConfigReloadQueue();
    ConfigReloadQueue(const ConfigReloadQueue &) = delete;
    ConfigReloadQueue &operator=(const ConfigReloadQueue &) = delete;

    // Starts watching the folder; false when it cannot be watched. Call before the first task is queued.
    bool watch(const std::filesystem::path &folder);
    bool isWatching() const { return watchDescriptor_ >= 0; }
    void async(std::function<void()> task);

private:
    void run(const std::stop_token &stop);
    void wake() const;
    void runQueuedTasks();
    void drainFolderEvents();

    std::function<void()> onFolderChange_;
    UniqueFd inotify_;
    UniqueFd wakeUp_;
    int watchDescriptor_ = -1;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::jthread thread_;
};

} // namespace kestro
