#pragma once

#include <chrono>
#include <optional>

#include <QCoro/QCoroTask>
#include <QString>

#include "App/Snapshots/SnapshotCapture.h"
#include "App/Snapshots/SnapshotScene.h"
#include "KestroSupport/Url.h"

namespace kestro {

// One snapshot run: seeds the sample vault entries and task records, then renders every window once in the light
// and once in the dark appearance into `folder` as "<prefix><light|dark>.png". Main thread.
class SnapshotRun {
public:
    struct Options {
        // Absolute; created with its parents when missing.
        QString folder;
        // The sheets and the browser are rendered only for an archive.
        std::optional<Url> archive;
        std::chrono::milliseconds settleStep = SnapshotCapture::settleStep;
    };

    SnapshotRun() = delete;

    // The number of files written; a window that could not be written is skipped.
    static QCoro::Task<int> run(const SnapshotScene &scene, Options options);
};

} // namespace kestro
