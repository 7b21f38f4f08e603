#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "KestroSupport/DistributedNotifications.h"

namespace kestro {

// The observers of one notification service and their delivery. Callbacks run without the lock held; ending an
// observation waits for a call of its callback that is running on another thread.
class NotificationObservers : public std::enable_shared_from_this<NotificationObservers> {
public:
    NotificationObservation add(std::string name, DistributedNotifications::Callback callback);
    // Runs the callbacks observing `name` on the calling thread, in the order they were added.
    void deliver(std::string_view name);

private:
    struct Observer {
        std::uint64_t id;
        std::string name;
        std::shared_ptr<const DistributedNotifications::Callback> callback;
    };
    struct RunningCall {
        std::uint64_t id;
        std::thread::id thread;
    };

    void remove(std::uint64_t id);
    void run(std::uint64_t id);

    std::mutex mutex_;
    std::condition_variable callFinished_;
    std::vector<Observer> observers_;
    std::vector<RunningCall> running_;
    std::uint64_t nextId_ = 1;
};

} // namespace kestro
