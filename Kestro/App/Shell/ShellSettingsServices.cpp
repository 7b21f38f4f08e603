/*
 * Answers the Settings pages by passing their calls on to the services reached through the
 * environment. Nothing is cached here: each value is fetched when asked for, and a change of the
 * extension's status is passed on through the base class. The environment is held by reference and
 * must outlive this object.
 */
#include "App/Shell/ShellSettingsServices.h"

#include <utility>

#include "App/Shell/AppEnvironment.h"
#include "App/Update/UpdateService.h"
#include "Features/Permissions/FinderExtensionStatus.h"
#include "Features/Settings/AboutInfo.h"
#include "KestroEngine/PerformanceEngine.h"

namespace kestro {

ShellSettingsServices::ShellSettingsServices(AppEnvironment &environment, std::function<void()> showOnboarding,
                                             QObject *parent)
    : SettingsServices(parent), environment_(environment), showOnboarding_(std::move(showOnboarding)) {
    // Qt ends this connection when either object is destroyed, so no disconnect is needed.
    connect(&environment.extensionStatus(), &FinderExtensionStatus::isEnabledChanged, this,
            &SettingsServices::extensionEnabledChanged);
}

bool ShellSettingsServices::isExtensionEnabled() const {
    return environment_.extensionStatus().isEnabled();
}

void ShellSettingsServices::refreshExtensionStatus() {
    environment_.extensionStatus().refresh();
}

void ShellSettingsServices::showExtensionManagement() {
    // Called without a test for an empty function, which would throw std::bad_function_call: the
    // constructor must be given a real callable.
    showOnboarding_();
}

void ShellSettingsServices::showFinderOnboarding() {
    showOnboarding_();
}

void ShellSettingsServices::applyPerformancePlan() {
    environment_.applyPerformancePlan();
}

HardwareProfile ShellSettingsServices::hardware() {
    return environment_.performance().hardware(now());
}

void ShellSettingsServices::setAutomaticChecks(bool on) {
    environment_.updateService().setAutomaticChecks(on);
}

void ShellSettingsServices::setAutomaticDownloads(bool on) {
    environment_.updateService().setAutomaticDownloads(on);
}

void ShellSettingsServices::quit() {
    environment_.quit();
}

// Comes from AboutInfo, as in CommandLine::version, so Settings and --version show the same
// version.
std::string ShellSettingsServices::shortVersion() const {
    return AboutInfo::shortVersion();
}

std::string ShellSettingsServices::buildNumber() const {
    return AboutInfo::buildNumber();
}

} // namespace kestro
