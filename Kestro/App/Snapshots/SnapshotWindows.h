#pragma once

#include <memory>

#include <QCoro/QCoroTask>

#include "App/Snapshots/SnapshotScene.h"
#include "Features/Settings/SettingsPage.h"
#include "KestroEngine/CPULoadSample.h"
#include "KestroSupport/Date.h"
#include "KestroSupport/Url.h"

class QWidget;

namespace kestro {

// The windows that the snapshot run renders, each built as the program would show it, with every action it offers
// doing nothing. A window owns its models. Main thread.
class SnapshotWindows {
public:
    SnapshotWindows() = delete;

    static std::unique_ptr<QWidget> settings(const SnapshotScene &scene, SettingsPage page);
    static std::unique_ptr<QWidget> taskCenter(const SnapshotScene &scene);
    static std::unique_ptr<QWidget> progressPanel(Date now, const CPULoadSample &cpu);
    static std::unique_ptr<QWidget> onboarding(const SnapshotScene &scene);

    // The sheets for one archive: compress its folder, extract, split it, join the set beside it.
    static std::unique_ptr<QWidget> compressSheet(const SnapshotScene &scene, const Url &archive, bool expanded);
    static std::unique_ptr<QWidget> extractSheet(const SnapshotScene &scene, const Url &archive);
    static std::unique_ptr<QWidget> splitSheet(const Url &archive);
    static std::unique_ptr<QWidget> joinSheet(const Url &archive);
    // The archive window after its listing, inside the first folder of the root when there is one.
    static QCoro::Task<std::unique_ptr<QWidget>> browser(const SnapshotScene &scene, Url archive);

    // The first file of the archive's folder, in listing order, whose name ends with ".001"; else the archive.
    static Url joinFirstPart(const Url &archive);
};

} // namespace kestro
