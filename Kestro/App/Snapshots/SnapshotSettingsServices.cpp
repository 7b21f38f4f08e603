/*
 * Answers what the Settings pages ask by forwarding each call to the environment or to AboutInfo.
 * No answer is stored here, so every call asks again, and the hardware query passes along the time
 * at which it was made.
 */
#include "App/Snapshots/SnapshotSettingsServices.h"

#include "App/Shell/AppEnvironment.h"
#include "Features/Permissions/FinderExtensionStatus.h"
#include "Features/Settings/AboutInfo.h"
#include "KestroEngine/PerformanceEngine.h"

namespace kestro {

SnapshotSettingsServices::SnapshotSettingsServices(AppEnvironment &environment, QObject *parent)
    : SettingsServices(parent), environment_(environment) {}

bool SnapshotSettingsServices::isExtensionEnabled() const {
    return environment_.extensionStatus().isEnabled();
}

HardwareProfile SnapshotSettingsServices::hardware() {
    return environment_.performance().hardware(now());
}

std::string SnapshotSettingsServices::shortVersion() const {
    return AboutInfo::shortVersion();
}

std::string SnapshotSettingsServices::buildNumber() const {
    return AboutInfo::buildNumber();
}

} // namespace kestro
