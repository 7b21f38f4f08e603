#include "App/Snapshots/DebugSnapshots.h"

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QtGlobal>

#include "App/Shell/AppEnvironment.h"
#include "App/Snapshots/SnapshotEnvironment.h"
#include "App/Snapshots/SnapshotRun.h"
#include "App/Snapshots/SnapshotSamples.h"
#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Settings/FeaturedAppsLoader.h"

namespace kestro {
namespace {

const char *const folderVariable = "KESTRO_SNAPSHOT_DIR";
const char *const archiveVariable = "KESTRO_SNAPSHOT_ARCHIVE";

QCoro::Task<> runSnapshots(QPointer<AppEnvironment> environment, SnapshotRun::Options options) {
    if (!environment) {
        co_return;
    }
    const SnapshotEnvironment snapshotEnvironment(*environment);
    auto running = SnapshotRun::run(snapshotEnvironment.scene(), options);
    const int written = co_await std::move(running);
    const QByteArray summary = QStringLiteral("SNAPSHOTS: %1 files in %2\n").arg(written).arg(options.folder).toUtf8();
    std::fwrite(summary.constData(), 1, static_cast<std::size_t>(summary.size()), stderr);
    std::fflush(stderr);
    // Straight out of the event loop: no window is closed and no orderly shutdown runs, while the program's
    // objects, its private container among them, still go away as the entry returns.
    QCoreApplication::exit(0);
}

} // namespace

bool DebugSnapshots::isRequested() {
    return qEnvironmentVariableIsSet(folderVariable);
}

bool DebugSnapshots::runIfRequested(AppEnvironment &environment) {
    if (!isRequested()) {
        return false;
    }
    // An empty value names the current folder.
    SnapshotRun::Options options{QDir(qEnvironmentVariable(folderVariable)).absolutePath(), std::nullopt};
    if (qEnvironmentVariableIsSet(archiveVariable)) {
        options.archive = Url::fileUrl(qEnvironmentVariable(archiveVariable).toStdString());
    }
    spawnOnMain([environment = QPointer<AppEnvironment>(&environment), options = std::move(options)] {
        return runSnapshots(environment, options);
    });
    return true;
}

std::unique_ptr<FeaturedAppsLoader> DebugSnapshots::sampleFeaturedApps() {
    auto fetch = [](QUrl) -> QCoro::Task<std::optional<HttpsFetch::Response>> {
        // No HTTP status: the loader checks the status only of answers that carry one.
        co_return HttpsFetch::Response{QByteArray::fromStdString(SnapshotSamples::featuredAppsDocument()),
                                       std::nullopt};
    };
    auto installed = [](const std::string &bundleId) -> std::optional<QString> {
        if (bundleId == SnapshotSamples::installedAppBundleId) {
            return QString::fromUtf8(SnapshotSamples::installedAppPath);
        }
        return std::nullopt;
    };
    return std::make_unique<FeaturedAppsLoader>(std::move(fetch), std::move(installed));
}

} // namespace kestro
