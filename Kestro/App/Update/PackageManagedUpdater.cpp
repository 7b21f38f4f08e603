#include "Update/PackageManagedUpdater.h"

#include "Update/UpdateAlerts.h"

namespace kestro {

void PackageManagedUpdater::checkForUpdates() {
    UpdateAlerts::show(UpdateAlerts::packageManaged());
}

} // namespace kestro
