#pragma once

#include <functional>

#include "Features/Settings/SettingsServices.h"

namespace kestro {

class AppEnvironment;

// The Settings pages' view of the application shell, over the environment.
class ShellSettingsServices : public SettingsServices {
    Q_OBJECT

public:
    // `showOnboarding` opens the window that explains and repairs the file-manager integration.
    ShellSettingsServices(AppEnvironment &environment, std::function<void()> showOnboarding, QObject *parent = nullptr);

    bool isExtensionEnabled() const override;
    void refreshExtensionStatus() override;
    // The integration is a module the file manager loads; the onboarding window is where it is explained and
    // repaired.
    void showExtensionManagement() override;
    void showFinderOnboarding() override;
    void applyPerformancePlan() override;
    HardwareProfile hardware() override;
    void setAutomaticChecks(bool on) override;
    void setAutomaticDownloads(bool on) override;
    void quit() override;
    std::string shortVersion() const override;
    std::string buildNumber() const override;

private:
    AppEnvironment &environment_;
    std::function<void()> showOnboarding_;
};

} // namespace kestro
