/*
 * Keeps one thread asleep in poll on two descriptors: an eventfd that async and the destructor
 * signal, and an inotify descriptor for the watched folder. Tasks reach the thread through a deque
 * guarded by the mutex. Tasks and the change handler both run on that thread, so they cannot
 * overlap.
 */
#include "ConfigReloadQueue.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace kestro {

namespace {

// Entries added, removed, renamed or rewritten in place, and the folder itself moved or deleted.
constexpr std::uint32_t folderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;

} // namespace

// Failing to get an inotify descriptor is tolerated and makes watch return false, while a missing
// eventfd throws, since the thread could not be woken.
ConfigReloadQueue::ConfigReloadQueue(std::function<void()> onFolderChange)
    : onFolderChange_(std::move(onFolderChange)), inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      wakeUp_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!wakeUp_.isOpen()) {
        throw std::system_error(errno, std::system_category(), "eventfd");
    }
    thread_ = std::jthread([this](const std::stop_token &stop) { run(stop); });
}

ConfigReloadQueue::~ConfigReloadQueue() {
    thread_.request_stop();
    // The stop request has to precede this wake, or the thread could use up the wake, see no stop
    // and go back into a poll without a timeout.
    wake();
    thread_.join();
}

bool ConfigReloadQueue::watch(const std::filesystem::path &folder) {
    if (!inotify_.isOpen()) {
        return false;
    }
    watchDescriptor_ = ::inotify_add_watch(inotify_.get(), folder.c_str(), folderEvents | IN_ONLYDIR);
    return watchDescriptor_ >= 0;
}

void ConfigReloadQueue::async(std::function<void()> task) {
    {
        const std::lock_guard guard(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake();
}

void ConfigReloadQueue::wake() const {
    const std::uint64_t one = 1;
    // The write can be refused when the counter is full, but then the eventfd is already readable
    // and the thread wakes anyway.
    [[maybe_unused]] const auto written = ::write(wakeUp_.get(), &one, sizeof one);
}

void ConfigReloadQueue::run(const std::stop_token &stop) {
    while (!stop.stop_requested()) {
        std::array<pollfd, 2> watched{{{wakeUp_.get(), POLLIN, 0}, {inotify_.get(), POLLIN, 0}}};
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            continue; // EINTR
        }
        if (stop.stop_requested()) {
            return;
        }
        if (watched[0].revents != 0) {
            std::uint64_t count = 0;
            // One read resets the counter, so three quick async calls may cost a single pass.
            // Reading before taking the tasks means that a later task leaves a fresh wake behind.
            [[maybe_unused]] const auto read = ::read(wakeUp_.get(), &count, sizeof count);
            runQueuedTasks();
        }
        if (watched[1].revents != 0) {
            drainFolderEvents();
        }
    }
}

void ConfigReloadQueue::runQueuedTasks() {
    std::deque<std::function<void()>> tasks;
    {
        const std::lock_guard guard(mutex_);
        // The tasks are taken out under the lock and run without it, so a task may itself call
        // async.
        tasks.swap(tasks_);
    }
    for (auto &task : tasks) {
        task();
    }
}

void ConfigReloadQueue::drainFolderEvents() {
    // One reload covers every event read in one go: an atomic save alone produces several.
    alignas(inotify_event) std::array<char, 4096> buffer{};
    bool changed = false;
    while (::read(inotify_.get(), buffer.data(), buffer.size()) > 0) {
        changed = true;
    }
    if (changed) {
        onFolderChange_();
    }
}

} // namespace kestro
