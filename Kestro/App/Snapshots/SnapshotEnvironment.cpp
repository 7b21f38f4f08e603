/*
 * Assembles one scene from the environment's stores and three members of this object. Those
 * members are declared before scene_, so they are constructed first and destroyed after it. The
 * scene holds references to actions_ and windowFrames_, so a copy of it must not be used once this
 * object is gone.
 */
#include "App/Snapshots/SnapshotEnvironment.h"
#include "Features/Extract/ExtractSheet.h"

#include <QDir>

#include "App/Shell/AppEnvironment.h"
#include "Features/Permissions/PermissionsSettingsView.h"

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
              .permissionsPage =
                  [&environment] {
                      // Runs when a page is requested, not during construction, so the captured
                      // environment must still exist then; each call creates a new view.
                      return new PermissionsSettingsView(environment.extensionStatus(), environment.permissions());
                  },
              .featuredApps = environment.featuredApps(),
              .featuredAppsPolicy = environment.featuredAppsPolicy()},
             environment.extensionStatus(),
             environment.permissions(),
             environment.tasks(),
             environment.cpuMonitor(),
             actions_,
             BrowserJobs::through(environment.jobs(), environment.settings(), &ExtractSheet::present),
             windowFrames_} {}

} // namespace kestro
