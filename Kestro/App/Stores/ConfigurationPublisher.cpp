/*
 * Merges a burst of changes into one notification: broadcastChange starts a single-shot timer, and
 * post sends the notification when it runs out.
 */
#include "Stores/ConfigurationPublisher.h"

#include "KestroCore/IPCContracts.h"
#include "KestroSupport/DistributedNotifications.h"

namespace kestro {

ConfigurationPublisher::ConfigurationPublisher(DistributedNotifications &notifications, QObject *parent)
    : QObject(parent), notifications_(notifications) {
    pending_.setSingleShot(true);
    pending_.setTimerType(Qt::PreciseTimer);
    pending_.setInterval(debounceMilliseconds);
    connect(&pending_, &QTimer::timeout, this, &ConfigurationPublisher::post);
}

void ConfigurationPublisher::broadcastChange() {
    // Starting a running timer restarts it, so the wait counts from the latest change.
    pending_.start();
}

void ConfigurationPublisher::post() {
    notifications_.post(IPCContracts::configChangedNotification);
}

} // namespace kestro
