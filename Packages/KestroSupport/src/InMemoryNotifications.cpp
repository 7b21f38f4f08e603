/*
 * Delivers notifications through its own observers and keeps a record of posted names, repeats
 * included, each recorded before its delivery.
 */
#include "KestroSupport/InMemoryNotifications.h"

#include "NotificationObservers.h"

namespace kestro {

InMemoryNotifications::InMemoryNotifications() : observers_(std::make_shared<NotificationObservers>()) {}

InMemoryNotifications::~InMemoryNotifications() = default;

void InMemoryNotifications::post(std::string_view name) {
    {
        const std::lock_guard lock(mutex_);
        postedNames_.emplace_back(name);
    }
    // Called after `mutex_` is released, so a callback may itself ask for `postedNames`.
    observers_->deliver(name);
}

NotificationObservation InMemoryNotifications::observe(std::string name, Callback callback) {
    return observers_->add(std::move(name), std::move(callback));
}

std::vector<std::string> InMemoryNotifications::postedNames() const {
    const std::lock_guard lock(mutex_);
    return postedNames_;
}

} // namespace kestro
