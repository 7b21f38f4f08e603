/*
 * Delivers named notifications to registered callbacks. Adding stores a callback under a fresh id
 * and returns an observation that holds its removal; delivery collects the matching ids under the
 * lock, then runs them one by one with the lock released. The list of running calls lets a removal
 * wait until no other thread is still inside that callback.
 */
#include "NotificationObservers.h"

#include <algorithm>

namespace kestro {

NotificationObservation NotificationObservers::add(std::string name, DistributedNotifications::Callback callback) {
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(mutex_);
        id = nextId_++;
        observers_.push_back(
            {id, std::move(name), std::make_shared<const DistributedNotifications::Callback>(std::move(callback))});
    }
    // The weak reference lets an observation outlive these observers: ending it then does nothing.
    return NotificationObservation([weakSelf = weak_from_this(), id] {
        if (const auto self = weakSelf.lock()) {
            self->remove(id);
        }
    });
}

void NotificationObservers::deliver(std::string_view name) {
    std::vector<std::uint64_t> ids;
    {
        const std::lock_guard lock(mutex_);
        for (const auto &observer : observers_) {
            if (observer.name == name) {
                ids.push_back(observer.id);
            }
        }
    }
    // An observer added by one of these callbacks is missing from the collected ids and first
    // hears a later delivery.
    for (const auto id : ids) {
        run(id);
    }
}

void NotificationObservers::run(std::uint64_t id) {
    const auto thread = std::this_thread::get_id();
    std::shared_ptr<const DistributedNotifications::Callback> callback;
    {
        const std::lock_guard lock(mutex_);
        // An earlier callback of this delivery may have ended this observation.
        const auto found = std::ranges::find(observers_, id, &Observer::id);
        if (found == observers_.end()) {
            return;
        }
        // Shared ownership keeps the callback alive if its observer is erased during the call.
        // Lookup and registration share one lock, so a removal cannot slip between them and miss
        // the call.
        callback = found->callback;
        running_.push_back({id, thread});
    }
    // Done in a destructor so that a throwing callback also wakes a waiting removal.
    struct FinishCall {
        NotificationObservers &observers;
        std::uint64_t id;
        std::thread::id thread;
        ~FinishCall() {
            {
                const std::lock_guard lock(observers.mutex_);
                const auto found = std::ranges::find_if(observers.running_, [&](const RunningCall &call) {
                    return call.id == id && call.thread == thread;
                });
                observers.running_.erase(found);
            }
            observers.callFinished_.notify_all();
        }
    } finishCall{*this, id, thread};
    (*callback)();
}

void NotificationObservers::remove(std::uint64_t id) {
    std::unique_lock lock(mutex_);
    std::erase_if(observers_, [id](const Observer &observer) { return observer.id == id; });
    // A callback that ends its own observation must not wait for itself.
    const auto thread = std::this_thread::get_id();
    callFinished_.wait(lock, [&] {
        return std::ranges::none_of(running_, [&](const RunningCall &call) {
            return call.id == id && call.thread != thread;
        });
    });
}

} // namespace kestro
