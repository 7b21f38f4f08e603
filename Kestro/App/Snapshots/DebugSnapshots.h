#pragma once

#include <memory>

namespace kestro {

class AppEnvironment;
class FeaturedAppsLoader;

// A development aid: when KESTRO_SNAPSHOT_DIR is set, one launch renders every window of the program in the light
// and the dark appearance into PNG files in that folder, prints "SNAPSHOTS: <count> files in <folder>" on standard
// error and ends with status 0. With KESTRO_SNAPSHOT_ARCHIVE naming an archive the sheets and a browser window for
// it are rendered too.
class DebugSnapshots {
public:
    DebugSnapshots() = delete;

    // The folder variable is present, with any value.
    static bool isRequested();
    // Starts the run on the main thread once the caller returns; false (and nothing done) when not requested.
    static bool runIfRequested(AppEnvironment &environment);
    // A loader over a built-in sample list that never touches the network.
    static std::unique_ptr<FeaturedAppsLoader> sampleFeaturedApps();
};

} // namespace kestro
