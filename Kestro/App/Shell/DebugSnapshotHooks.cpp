#include "Shell/DebugSnapshotHooks.h"

#include "Snapshots/DebugSnapshots.h"

namespace kestro {

bool isDebugSnapshotRequested() {
    return DebugSnapshots::isRequested();
}

bool runDebugSnapshotsIfRequested(AppEnvironment &environment) {
    return DebugSnapshots::runIfRequested(environment);
}

} // namespace kestro
