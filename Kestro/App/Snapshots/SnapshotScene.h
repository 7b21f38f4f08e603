#pragma once

#include "Features/Browser/BrowserJobs.h"
#include "Features/Settings/SettingsContext.h"

class QSettings;

namespace kestro {

class CPUMonitorPresenter;
class FinderExtensionStatus;
class PermissionCenter;
class TaskActions;
class TaskHistoryStore;

// What the snapshot run reads and changes of the running program: the stores it seeds and shows, and the services
// its windows are built over. Everything outlives the run.
struct SnapshotScene {
    SettingsContext settings;
    FinderExtensionStatus &extensionStatus;
    PermissionCenter &permissions;
    TaskHistoryStore &tasks;
    CPUMonitorPresenter &cpuMonitor;
    TaskActions &taskActions;
    // The coordinator's flows, as the archive windows use them.
    BrowserJobs browserJobs;
    // Where the Task Center and the browser keep their window frames; a throw-away one in this mode.
    QSettings &windowFrames;
};

} // namespace kestro
