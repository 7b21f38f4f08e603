#pragma once

namespace kestro {

// The program's self-update: started once at launch with the user's two update settings, changed by the Settings
// window, and asked for a check by the user. Main thread only.
class UpdateService {
public:
    virtual ~UpdateService() = default;

    virtual void start(bool automaticChecks, bool automaticDownloads) = 0;
    // Turning checks off turns automatic downloads off too.
    virtual void setAutomaticChecks(bool enabled) = 0;
    // Never on while automatic checks are off.
    virtual void setAutomaticDownloads(bool enabled) = 0;
    virtual void checkForUpdates() = 0;
};

} // namespace kestro
