#pragma once

#include "Features/Settings/SettingsServices.h"

namespace kestro {

class AppEnvironment;

// What the Settings pages read of the running program, with every action a page offers doing nothing: a window
// rendered for a picture must not open, plan, update or quit anything.
class SnapshotSettingsServices : public SettingsServices {
    Q_OBJECT

public:
    // The environment must outlive the services.
    explicit SnapshotSettingsServices(AppEnvironment &environment, QObject *parent = nullptr);

    bool isExtensionEnabled() const override;
    void refreshExtensionStatus() override {}
    void showExtensionManagement() override {}
    void showFinderOnboarding() override {}
    void applyPerformancePlan() override {}
    HardwareProfile hardware() override;
    void setAutomaticChecks(bool) override {}
    void setAutomaticDownloads(bool) override {}
    void quit() override {}
    std::string shortVersion() const override;
    std::string buildNumber() const override;

private:
    AppEnvironment &environment_;
};

} // namespace kestro
