#pragma once

#include <memory>
#include <optional>

#include <QTemporaryDir>

#include "App/Shell/AppEnvironment.h"
#include "KestroEngine/PerformanceEngine.h"
#include "KestroSupport/InMemoryCredentialStore.h"
#include "KestroSupport/InMemoryNotifications.h"
#include "ManualFeedbackClock.h"
#include "OneScreenPlacement.h"
#include "Services/Jobs/RecordingPostActions.h"
#include "Shared/Components/ProgressPresenter.h"
#include "Shared/Components/ToastPresenter.h"

namespace kestro::testing {

// An environment over a private container with in-memory secrets and notifications, a recording post-action
// runner, its own presenters and a machine of a fixed shape; quitting is only counted.
struct EnvironmentHarness {
    static HardwareProfile machine() {
        return HardwareProfile(16, 8, 8, 32LL << 30, false, HardwareProfile::ThermalPressure::nominal);
    }

    QTemporaryDir folder;
    Url container = Url::fileUrl(folder.path().toStdString(), true);
    std::shared_ptr<RecordingPostActions> actions = std::make_shared<RecordingPostActions>();
    ProgressPresenter progress{std::make_shared<ManualFeedbackClock>(), &oneScreenPlacement};
    ToastPresenter toast{std::make_shared<ManualFeedbackClock>(), &oneScreenPlacement};
    int applicationQuits = 0;
    std::optional<HardwareProfile> hardware = machine();

    AppEnvironment::Services services(AppEnvironment::Mode mode = AppEnvironment::Mode::testHost) {
        AppEnvironment::Services services;
        services.mode = mode;
        services.credentials = std::make_shared<InMemoryCredentialStore>();
        services.postActions = actions;
        services.toast = &toast;
        services.progress = &progress;
        services.notifications = std::make_unique<InMemoryNotifications>();
        // A copy: planning tasks may still sample after the harness is gone.
        services.performance = std::make_shared<PerformanceEngine>([profile = *hardware] { return profile; });
        services.quitApplication = [this] { ++applicationQuits; };
        return services;
    }

    std::unique_ptr<AppEnvironment> make(AppEnvironment::Mode mode = AppEnvironment::Mode::testHost) {
        return std::make_unique<AppEnvironment>(container, services(mode));
    }
};

} // namespace kestro::testing
