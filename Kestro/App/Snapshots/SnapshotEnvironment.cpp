#include "Snapshots/SnapshotEnvironment.h"

#include <QDir>

#include "Shell/AppEnvironment.h"
#include "Snapshots/CoordinatorListingFlow.h"

namespace kestro {

SnapshotEnvironment::SnapshotEnvironment(AppEnvironment &environment)
    : services_(environment),
      windowFrames_(
          QDir(QString::fromStdString(environment.container().path())).filePath(QStringLiteral("snapshot-windows.ini")),
          QSettings::IniFormat),
      scene_{{environment.settings(), environment.vault(), environment.ignoreRules(), environment.finderConfig(),
              environment.fileAccess(), services_},
             environment.tasks(),
             environment.cpuMonitor(),
             actions_,
             environment.extensionStatus(),
             environment.permissions(),
             coordinatorListingFlow(environment.jobs()),
             windowFrames_} {}

} // namespace kestro
