#include "Shell/DebugSnapshotHooks.h"

namespace kestro {

// The snapshot mode is not part of this program yet: it is never requested.
bool isDebugSnapshotRequested() {
    return false;
}

bool runDebugSnapshotsIfRequested(AppEnvironment &) {
    return false;
}

} // namespace kestro
