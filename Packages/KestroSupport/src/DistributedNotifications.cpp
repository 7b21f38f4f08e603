/*
 * Owns a cancel action that runs at most once, whether through `cancel`, destruction or being
 * assigned over, and that moves along with the object.
 */
#include "KestroSupport/DistributedNotifications.h"

#include <utility>

namespace kestro {

NotificationObservation::NotificationObservation(NotificationObservation &&other) noexcept
    : cancel_(std::exchange(other.cancel_, nullptr)) {}

NotificationObservation &NotificationObservation::operator=(NotificationObservation &&other) noexcept {
    if (this != &other) {
        cancel();
        cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
}

NotificationObservation::~NotificationObservation() {
    cancel();
}

void NotificationObservation::cancel() {
    // Emptied before the call, so a nested `cancel` finds nothing to run.
    if (const auto cancel = std::exchange(cancel_, nullptr)) {
        cancel();
    }
}

} // namespace kestro
