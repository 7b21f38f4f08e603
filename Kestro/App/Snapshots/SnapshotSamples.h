#pragma once

#include <string>

#include "KestroEngine/CPULoadSample.h"
#include "KestroSupport/Date.h"
#include "Shared/Components/ProgressPresenter.h"

namespace kestro {

class PasswordVaultStore;
class TaskHistoryStore;

// The sample content that the snapshot mode shows: entries seeded into the vault and the task history of its
// throw-away container, and values built for single views that are never stored. Main thread.
class SnapshotSamples {
public:
    SnapshotSamples() = delete;

    // Two saved passwords, the first used at `now`; nothing when the vault already has an entry.
    static void seedVault(PasswordVaultStore &vault, Date now);
    // An extraction in progress, a queued creation, a passed test and a failed extraction; nothing when the history
    // already has a record.
    static void seedTasks(TaskHistoryStore &tasks, Date now);

    static CPULoadSample cpuLoad(Date now);
    static ProgressPresenter::Entry progressEntry(Date now);

    // The list of other applications in the maker's format: one application with a download and badges, and one
    // without either that the installed lookup finds.
    static std::string featuredAppsDocument();
    static constexpr const char *installedAppBundleId = "com.example.Sketchbook";
    static constexpr const char *installedAppPath = "/usr/share/applications/com.example.Sketchbook.desktop";
};

} // namespace kestro
