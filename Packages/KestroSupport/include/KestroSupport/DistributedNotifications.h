#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kestro {

// Keeps one observation alive; destroying or cancelling it stops further callbacks. Move-only.
//
// Once `cancel` (or the destructor) returns, the callback is not running and will not run again, unless it is
// called from inside that very callback, which is allowed: then the running call finishes normally. Do not cancel
// while holding a lock that the callback itself takes.
class NotificationObservation {
public:
    NotificationObservation() = default;
    explicit NotificationObservation(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    NotificationObservation(NotificationObservation &&other) noexcept;
    NotificationObservation &operator=(NotificationObservation &&other) noexcept;
    NotificationObservation(const NotificationObservation &) = delete;
    NotificationObservation &operator=(const NotificationObservation &) = delete;
    ~NotificationObservation();

    void cancel();

private:
    std::function<void()> cancel_;
};

// System-wide notifications between the program's executables: a notification is only a name, posted without any
// payload to every observer of that name in every process of the user's session.
class DistributedNotifications {
public:
    using Callback = std::function<void()>;

    virtual ~DistributedNotifications() = default;

    // Never throws: a notification that cannot be sent is logged and dropped.
    virtual void post(std::string_view name) = 0;
    // Calls `callback` for each later post of `name` until the returned observation ends. Which thread runs the
    // callback depends on the implementation; no lock of the service is held while it runs.
    [[nodiscard]] virtual NotificationObservation observe(std::string name, Callback callback) = 0;
};

} // namespace kestro
