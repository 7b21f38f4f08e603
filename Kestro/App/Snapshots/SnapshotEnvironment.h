#pragma once

#include <QSettings>

#include "App/Snapshots/InertTaskActions.h"
#include "App/Snapshots/SnapshotScene.h"
#include "App/Snapshots/SnapshotSettingsServices.h"

namespace kestro {

class AppEnvironment;

// The snapshot scene over the program's environment, with the few parts that only the snapshot windows need:
// Settings services and Task Center actions that do nothing, and window frames kept inside the run's container.
class SnapshotEnvironment {
public:
    // The environment must outlive this object.
    explicit SnapshotEnvironment(AppEnvironment &environment);

    const SnapshotScene &scene() const { return scene_; }

private:
    SnapshotSettingsServices services_;
    InertTaskActions actions_;
    QSettings windowFrames_;
    SnapshotScene scene_;
};

} // namespace kestro
