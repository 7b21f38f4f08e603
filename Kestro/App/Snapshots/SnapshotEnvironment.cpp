#include "Snapshots/SnapshotEnvironment.h"

#include <QDir>

#include "Shell/AppEnvironment.h"

namespace kestro {

SnapshotEnvironment::SnapshotEnvironment(AppEnvironment &environment)
    : services_(environment),
      windowFrames_(
          QDir(QString::fromStdString(environment.container().path())).filePath(QStringLiteral("snapshot-windows.ini")),
          QSettings::IniFormat),
      scene_{{.settings = environment.settings(),
              .vault = environment.vault(),
              .ignoreRules = environment.ignoreRules(),
              .finderConfig = environment.finderConfig(),
              .fileAccess = environment.fileAccess(),
              .services = services_,
              .extensionStatus = environment.extensionStatus(),
              .permissions = environment.permissions(),
              .featuredApps = environment.featuredApps(),
              .featuredAppsPolicy = environment.featuredAppsPolicy()},
             environment.tasks(),
             environment.cpuMonitor(),
             actions_,
             BrowserJobs::through(environment.jobs(), environment.settings()),
             windowFrames_} {}

} // namespace kestro
