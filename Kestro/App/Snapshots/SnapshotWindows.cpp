/*
 * Builds the windows and sheets that a snapshot run renders and returns each as one owning
 * pointer. The window builders draw on the stores in the scene. The sheet builders pair a view
 * with a callback that ignores the result, then pass the view to sheetWindow, which puts it in a
 * top-level window. Models made here become children of the view or window that uses them, so they
 * go when it does. joinSheet asks joinFirstPart where to start, and browser is a coroutine because
 * it waits for the archive's listing before it returns.
 */
#include "App/Snapshots/SnapshotWindows.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

#include "App/Snapshots/SnapshotSamples.h"
#include "Features/Browser/ArchiveWindow.h"
#include "Features/Compress/CompressSheetModel.h"
#include "Features/Compress/CompressSheetSection.h"
#include "Features/Compress/CompressSheetView.h"
#include "Features/Extract/ExtractSheetView.h"
#include "Features/Permissions/FinderOnboardingWindow.h"
#include "Features/Settings/SettingsNavigation.h"
#include "Features/Settings/SettingsRootView.h"
#include "Features/Tasks/TaskCenterModel.h"
#include "Features/Tasks/TaskCenterWindow.h"
#include "Features/Volumes/JoinSheetModel.h"
#include "Features/Volumes/JoinSheetView.h"
#include "Features/Volumes/SplitSheetModel.h"
#include "Features/Volumes/SplitSheetView.h"
#include "KestroEngine/JoinOperation.h"
#include "Services/Jobs/CPUMonitorPresenter.h"
#include "Services/Stores/IgnoreRules.h"
#include "Services/Stores/SettingsStore.h"
#include "Shared/Components/HeadsUpWindow.h"
#include "Shared/Components/HostedContent.h"
#include "Shared/Components/ProgressPanelView.h"
#include "Shared/Components/WindowDraggableHostingView.h"
#include "Shared/DesignSystem/CollapsibleGroup.h"

namespace kestro {
namespace {

// A titled window without a title that takes the sheet's fitting size once the sheet is in it.
std::unique_ptr<QWidget> sheetWindow(QWidget *sheet, QSize contentSize) {
    // contentSize is only a starting size: it is set before the sheet is installed, and the
    // fitting size then takes over.
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
    window->resize(contentSize);
    HostedContent::install(sheet, window.get());
    return window;
}

// fromStdString decodes the path's bytes as UTF-8.
QString localPath(const Url &url) {
    return QString::fromStdString(url.path());
}

} // namespace

std::unique_ptr<QWidget> SnapshotWindows::settings(const SnapshotScene &scene, SettingsPage page) {
    auto *navigation = new SettingsNavigation;
    auto window = std::make_unique<SettingsRootView>(scene.settings, *navigation);
    // The view needs the navigation in its constructor, so the parent can only be set afterwards.
    // Qt deletes children in the order they were added, so views made by the constructor go before
    // the navigation they refer to.
    navigation->setParent(window.get());
    window->setSelection(page);
    window->setWindowTitle({});
    window->resize(860, 600);
    return window;
}

std::unique_ptr<QWidget> SnapshotWindows::taskCenter(const SnapshotScene &scene) {
    auto *model = new TaskCenterModel(scene.tasks, scene.taskActions);
    auto window = std::make_unique<TaskCenterWindow>(*model, &scene.cpuMonitor, scene.windowFrames);
    // Children go after the window's own views, so the model outlives them.
    model->setParent(window.get());
    return window;
}

std::unique_ptr<QWidget> SnapshotWindows::progressPanel(Date now, const CPULoadSample &cpu) {
    auto *panel = new ProgressPanelView;
    // The time and the CPU reading come from the caller, so nothing here reads the clock or the
    // machine.
    panel->setContent({.entries = {SnapshotSamples::progressEntry(now)},
                       .cpu = cpu,
                       .onShowTasks = [] {},
                       .onCancel = [](const Uuid &) {}});
    return makeHeadsUpPanel(panel);
}

std::unique_ptr<QWidget> SnapshotWindows::onboarding(const SnapshotScene &scene) {
    auto window =
        std::make_unique<FinderOnboardingWindow>(scene.extensionStatus, scene.permissions, [] {});
    window->resize(480, 360);
    return window;
}

std::unique_ptr<QWidget> SnapshotWindows::compressSheet(const SnapshotScene &scene, const Url &archive, bool expanded) {
    // The source is the folder that holds the archive, not the archive itself: /a/b/holiday.zip
    // gives a sheet for /a/b.
    auto *model = new CompressSheetModel({archive.deletingLastPathComponent()}, scene.settings.settings.settings(),
                                         IgnoreRules{}, true);
    auto *view = new CompressSheetView(*model, [](std::optional<CreateOptions>) {});
    model->setParent(view);
    // The sections are opened before the view is installed, so the fitting size that the window
    // takes counts them.
    if (expanded) {
        for (const auto section : {CompressSheetSection::encryption, CompressSheetSection::volumes,
                                   CompressSheetSection::rules, CompressSheetSection::advanced}) {
            view->setExpanded(section, true);
        }
    }
    return sheetWindow(view, expanded ? QSize(520, 980) : QSize(520, 560));
}

std::unique_ptr<QWidget> SnapshotWindows::extractSheet(const SnapshotScene &scene, const Url &archive) {
    // The sheet gets only the archive's name, such as holiday.zip, and not its path.
    auto *view = new ExtractSheetView(archive.lastPathComponent(), std::nullopt, scene.settings.settings.settings(),
                                      [](std::optional<ExtractSheetChoice>) {});
    // The sheet's one folding section holds what happens after extracting; the picture shows it open.
    for (auto *section : view->findChildren<CollapsibleGroup *>()) {
        section->setExpanded(true);
    }
    return sheetWindow(view, {480, 460});
}

std::unique_ptr<QWidget> SnapshotWindows::splitSheet(const Url &archive) {
    // An unreadable size reads as 0.
    auto *model = new SplitSheetModel(archive, QFileInfo(localPath(archive)).size(), std::nullopt);
    auto *view = new SplitSheetView(*model, [](std::optional<SplitPlan>) {});
    model->setParent(view);
    return sheetWindow(view, {480, 320});
}

// Takes the first match in an unsorted listing, so with a.001 and b.001 in one folder the file
// system's order decides. The name need not resemble the archive's: other.bin.001 is chosen beside
// movie.part1.rar. An empty or unreadable folder lists nothing and gives the archive back.
Url SnapshotWindows::joinFirstPart(const Url &archive) {
    const QDir folder(localPath(archive.deletingLastPathComponent()));
    for (const QFileInfo &entry :
         folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (entry.fileName().endsWith(QStringLiteral(".001"))) {
            return Url::fileUrl(entry.absoluteFilePath().toStdString());
        }
    }
    return archive;
}

std::unique_ptr<QWidget> SnapshotWindows::joinSheet(const Url &archive) {
    const Url firstPart = joinFirstPart(archive);
    // The model and the scan must get the same first part, or the sheet would describe one set and
    // list another.
    auto *model = new JoinSheetModel(firstPart, JoinOperation::scan(firstPart));
    auto *view = new JoinSheetView(*model, [](std::optional<JoinPlan>) {});
    model->setParent(view);
    return sheetWindow(view, {480, 400});
}

// The archive is taken by value, so the coroutine's frame holds it across the wait. The scene is
// only a reference and must outlive the task.
QCoro::Task<std::unique_ptr<QWidget>> SnapshotWindows::browser(const SnapshotScene &scene, Url archive) {
    auto window =
        std::make_unique<ArchiveWindow>(std::move(archive), scene.browserJobs, BrowserDesktop{}, scene.windowFrames);
    // Stays valid across the wait, because the frame owns the window until it is returned.
    ArchiveBrowserModel *model = &window->model();

    // Shown first, so the view's own first load and this one are the same listing: a listing still running when
    // the window goes would resume into a model that is gone.
    window->show();
    // Named first: GCC 12 mishandles a temporary inside a co_await expression.
    auto loading = model->load();
    co_await std::move(loading);
    const auto &nodes = model->visibleNodes();
    // Without a folder at the root the window stays on the root listing.
    if (const auto folder = std::ranges::find_if(nodes, &EntryTree::Node::isDirectory); folder != nodes.end()) {
        // A copy: entering replaces the visible nodes.
        const EntryTree::Node node = **folder;
        model->enter(node);
    }
    co_return window;
}

} // namespace kestro
