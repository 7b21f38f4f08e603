#pragma once

namespace kestro {

class AppEnvironment;

// Where the debug snapshot mode joins the launch: whether it was asked for (it then runs in a private container),
// and, at the end of launching, whether it has taken over the run.
bool isDebugSnapshotRequested();
bool runDebugSnapshotsIfRequested(AppEnvironment &environment);

} // namespace kestro
