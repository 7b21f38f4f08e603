/*
 * Answers a user's update check with the package-manager alert, without waiting for it.
 */
#include "App/Update/PackageManagedUpdater.h"

#include "App/Update/UpdateAlerts.h"

namespace kestro {

void PackageManagedUpdater::checkForUpdates() {
    UpdateAlerts::show(UpdateAlerts::packageManaged());
}

} // namespace kestro
