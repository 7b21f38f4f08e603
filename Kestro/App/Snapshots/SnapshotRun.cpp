/*
 * Drives the whole run as one coroutine: it fills the stores, then for each appearance builds a
 * window, passes it to the renderer and waits for the capture before building the next. The
 * renderer forms the file name from the window's prefix and the current appearance word, and
 * counts the captures that succeed. This strict sequence matters because the appearance mode is
 * shared state and must not change while a window is being drawn.
 */
#include "App/Snapshots/SnapshotRun.h"

#include <memory>

#include <QDir>
#include <QWidget>

#include "App/Snapshots/SnapshotSamples.h"
#include "App/Snapshots/SnapshotWindows.h"
#include "Features/Settings/SettingsPage.h"
#include "Services/Jobs/CPUMonitorPresenter.h"
#include "Shared/DesignSystem/Appearance.h"

namespace kestro {
namespace {

// Counts the files written by one run into its folder.
class Renderer {
public:
    explicit Renderer(const SnapshotRun::Options &options) : options_(options) {}

    void setWord(QString word) { word_ = std::move(word); }

    // Owns the window until it is rendered.
    QCoro::Task<> render(std::unique_ptr<QWidget> window, QString prefix) {
        // The word must be set before the first render; prefix "tasks-" with word "light" gives
        // tasks-light.png.
        const QString path = QDir(options_.folder).filePath(prefix + word_ + QStringLiteral(".png"));
        auto capturing = SnapshotCapture::snapshot(window.get(), path, options_.settleStep);
        if (co_await std::move(capturing)) {
            ++written_;
        }
    }

    int written() const { return written_; }

private:
    // Refers to the options in the frame of run, which outlive the renderer there; a temporary
    // passed to the constructor would leave this dangling.
    const SnapshotRun::Options &options_;
    QString word_;
    int written_ = 0;
};

} // namespace

QCoro::Task<int> SnapshotRun::run(const SnapshotScene &scene, Options options) {
    // A folder that cannot be made shows as fewer files written.
    QDir().mkpath(options.folder);
    // Seeding comes before any window is built and outside the loop, so both appearances draw from
    // the same set of entries and records.
    SnapshotSamples::seedVault(scene.settings.vault, now());
    SnapshotSamples::seedTasks(scene.tasks, now());

    Renderer renderer(options);
    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        renderer.setWord(mode == AppearanceMode::light ? QStringLiteral("light") : QStringLiteral("dark"));

        for (const SettingsPage page : availableSettingsPages) {
            const QString prefix = QStringLiteral("settings-%1-").arg(QLatin1String(rawValue(page)));
            auto rendering = renderer.render(SnapshotWindows::settings(scene, page), prefix);
            co_await std::move(rendering);
        }
        // Set only now, so the light Settings pages are drawn before any load is known.
        const CPULoadSample cpu = SnapshotSamples::cpuLoad(now());
        // The dark Settings pages are built after this call from the light pass, so they follow a
        // load sample where the light ones did not.
        scene.cpuMonitor.setLatest(cpu);

        auto tasks = renderer.render(SnapshotWindows::taskCenter(scene), QStringLiteral("tasks-"));
        co_await std::move(tasks);
        auto panel = renderer.render(SnapshotWindows::progressPanel(now(), cpu), QStringLiteral("progress-hud-"));
        co_await std::move(panel);
        auto onboarding = renderer.render(SnapshotWindows::onboarding(scene), QStringLiteral("onboarding-finder-"));
        co_await std::move(onboarding);

        if (!options.archive) {
            continue;
        }
        const Url &archive = *options.archive;
        auto compress =
            renderer.render(SnapshotWindows::compressSheet(scene, archive, false), QStringLiteral("compress-sheet-"));
        co_await std::move(compress);
        auto expanded = renderer.render(SnapshotWindows::compressSheet(scene, archive, true),
                                        QStringLiteral("compress-sheet-expanded-"));
        co_await std::move(expanded);
        auto extract = renderer.render(SnapshotWindows::extractSheet(scene, archive), QStringLiteral("extract-sheet-"));
        co_await std::move(extract);
        auto split = renderer.render(SnapshotWindows::splitSheet(archive), QStringLiteral("split-sheet-"));
        co_await std::move(split);
        auto join = renderer.render(SnapshotWindows::joinSheet(archive), QStringLiteral("join-sheet-"));
        co_await std::move(join);
        // The browser window is itself produced by a coroutine, so it takes two awaits: one to
        // obtain the window and one to render it.
        auto browsing = SnapshotWindows::browser(scene, archive);
        auto browser = co_await std::move(browsing);
        auto rendering = renderer.render(std::move(browser), QStringLiteral("browser-"));
        co_await std::move(rendering);
    }
    // Covers both appearances: with five Settings pages the most is 2 * (5 + 3) = 16 files, or 2 *
    // (5 + 9) = 28 with an archive.
    co_return renderer.written();
}

} // namespace kestro
