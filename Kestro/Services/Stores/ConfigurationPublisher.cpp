/*
 * Puts a debounce timer between configuration saves and the notification that announces them.
 */
#include "Services/Stores/ConfigurationPublisher.h"

#include "KestroCore/IPCContracts.h"
#include "KestroSupport/DistributedNotifications.h"
#include "Services/Stores/PreciseDebounceTimer.h"

namespace kestro {

ConfigurationPublisher::ConfigurationPublisher(DistributedNotifications &notifications, QObject *parent)
    : ConfigurationPublisher(notifications, std::make_unique<PreciseDebounceTimer>(debounceMilliseconds), parent) {}

ConfigurationPublisher::ConfigurationPublisher(DistributedNotifications &notifications,
                                               std::unique_ptr<DebounceTimer> timer, QObject *parent)
    : QObject(parent), notifications_(notifications), pending_(std::move(timer)) {}

// With the 150 ms timer, changes at 0, 100 and 200 ms lead to one post at about 350 ms.
void ConfigurationPublisher::broadcastChange() {
    pending_->restart([this] { post(); });
}

// Carries no detail of which file changed.
void ConfigurationPublisher::post() {
    notifications_.post(IPCContracts::configChangedNotification);
}

} // namespace kestro
