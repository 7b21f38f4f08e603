#pragma once

namespace kestro::testing {

// The helper programs of this build tree (generated for the engine's test program; see kestro_test_paths).
const char *archiveWorkerPath();
const char *sevenZipLauncherPath();
const char *standInWorkerPath();
const char *escapeProbePath();
const char *lyingToolPath();

} // namespace kestro::testing
