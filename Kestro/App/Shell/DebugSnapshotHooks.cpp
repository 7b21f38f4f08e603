/*
 * Passes the launch's two snapshot questions on to DebugSnapshots, so callers need not include its
 * header.
 */
#include "App/Shell/DebugSnapshotHooks.h"

#include "App/Snapshots/DebugSnapshots.h"

namespace kestro {

bool isDebugSnapshotRequested() {
    return DebugSnapshots::isRequested();
}

bool runDebugSnapshotsIfRequested(AppEnvironment &environment) {
    return DebugSnapshots::runIfRequested(environment);
}

} // namespace kestro
