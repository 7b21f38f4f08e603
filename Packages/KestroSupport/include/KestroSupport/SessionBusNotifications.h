#pragma once

#include <memory>
#include <stdexcept>

#include "KestroSupport/DistributedNotifications.h"

namespace kestro {

class NotificationObservers;

class NotificationBusUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Distributed notifications over the D-Bus session bus: each post is the broadcast signal `Posted` of the
// interface "com.tavmir.kestro.Notifications" at "/com/tavmir/kestro/Notifications", whose one string argument is
// the notification name. Every instance receives the posts of every process on the bus, its own included.
//
// Threads: each instance has its own bus connection with its own event-loop thread, and every observer callback
// runs on that thread, one at a time. A callback must not destroy the service itself. `post` and `observe` may be
// called from any thread.
class SessionBusNotifications final : public DistributedNotifications {
public:
    // Connects to the session bus and starts the event-loop thread; throws NotificationBusUnavailable when no
    // session bus is reachable.
    SessionBusNotifications();
    ~SessionBusNotifications() override;
    SessionBusNotifications(const SessionBusNotifications &) = delete;
    SessionBusNotifications &operator=(const SessionBusNotifications &) = delete;

    void post(std::string_view name) override;
    [[nodiscard]] NotificationObservation observe(std::string name, Callback callback) override;

private:
    struct Bus;
    std::shared_ptr<NotificationObservers> observers_;
    std::unique_ptr<Bus> bus_;
};

} // namespace kestro
