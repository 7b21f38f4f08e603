#pragma once

#include <string>

#include <QObject>

#include "KestroCore/HardwareProfile.h"

namespace kestro {

// What the Settings pages need of the application shell beyond the stores. Main thread, except `hardware`.
class SettingsServices : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The file-manager extension's state as last read; `refreshExtensionStatus` reads it again.
    virtual bool isExtensionEnabled() const = 0;
    virtual void refreshExtensionStatus() = 0;
    // Opens the desktop's management of the file-manager integration.
    virtual void showExtensionManagement() = 0;
    virtual void showFinderOnboarding() = 0;

    // Returns at once; the job queue's limit follows the stored performance mode soon after.
    virtual void applyPerformancePlan() = 0;
    // Callable from any thread: the answer may need a fresh sample of the machine.
    virtual HardwareProfile hardware() = 0;

    // Nothing happens while the update service was never started.
    virtual void setAutomaticChecks(bool on) = 0;
    virtual void setAutomaticDownloads(bool on) = 0;

    // Ends the program through the orderly shutdown, so running jobs are stopped and cleaned up.
    virtual void quit() = 0;

    virtual std::string shortVersion() const = 0;
    virtual std::string buildNumber() const = 0;

Q_SIGNALS:
    void extensionEnabledChanged();
};

} // namespace kestro
