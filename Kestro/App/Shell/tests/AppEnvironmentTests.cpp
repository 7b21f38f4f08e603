/*
 * Builds a whole AppEnvironment over a scratch container and checks its services through their
 * visible effects: files, log lines, signals, notifications and callbacks. The tests take an
 * EnvironmentHarness first and make the environment from it, so the container, progress panel and
 * action recorder outlive the environment that refers to them. Work that ends later is started and
 * then awaited with QTest::qWaitFor, which runs the Qt event loop until a condition holds or its
 * time limit passes. The last test drives a real extraction through the question window and into
 * the Trash, using the helpers defined just before it.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <semaphore>
#include <set>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "App/Inbox/RequestInbox.h"
#include "Base/Concurrency/SpawnOnMain.h"
#include "EnvironmentHarness.h"
#include "KestroCore/L10n.h"
#include "KestroCore/RequestQueue.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/ProcessIdentity.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroEngine/Staging.h"
#include "KestroEngine/StagingLedger.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/ScratchFolder.h"
#include "Services/Jobs/CPUMonitorPresenter.h"
#include "Services/Jobs/JobCoordinator.h"
#include "Services/Jobs/JobQueue.h"
#include "Services/Stores/PasswordVaultStore.h"
#include "Services/Stores/SettingsStore.h"
#include "Services/Stores/TaskHistoryStore.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::EnvironmentHarness;
using testing::ScratchFolder;

TEST(AppEnvironment, BuildsEveryServiceAndConnectsTheCoordinator) {
    EnvironmentHarness harness;
    // Capturing starts before the environment is made, because the line checked at the end is
    // logged while it is being built.
    ScopedLogCapture log;
    const auto environment = harness.make();

    for (const auto *folder : {"config", "requests", "processed", "results", "logs"}) {
        EXPECT_TRUE(std::filesystem::is_directory(harness.folder.filePath(folder).toStdString())) << folder;
    }
    EXPECT_TRUE(std::filesystem::exists(harness.folder.filePath("config/finder.json").toStdString()));
    auto &jobs = environment->jobs();
    EXPECT_EQ(jobs.vault(), &environment->vault());
    EXPECT_EQ(jobs.tasks(), &environment->tasks());
    EXPECT_EQ(jobs.postActions(), harness.actions);
    // The hooks are tested for being set, not called. They share one expectation, so a failure
    // here does not tell which of the four is empty.
    EXPECT_TRUE(jobs.executionPlan && jobs.vaultAutoTry && jobs.openTaskCenter && jobs.taskStarted);
    EXPECT_EQ(environment->queue().concurrencyLimit(), 1) << "the first plan is not in before the event loop runs";
    EXPECT_TRUE(environment->featuredAppsPolicy().offersDownload);
    // Taking the last message, not just searching for it, also checks the order: anything logged
    // after this line during construction fails the test.
    EXPECT_EQ(log.sink().messages().back(), "Environment ready (channel: direct)");
}

// Moving the old keyring items may wait on the keyring's unlock prompt: the program starts meanwhile, and the
// vault's own saves come after the move.
TEST(AppEnvironment, TheOldKeyringItemsMoveWithoutHoldingUpTheStart) {
    EnvironmentHarness harness;
    auto services = harness.services();
    // Starts with no permit, so the migration blocks until the test releases it. That holds the
    // move open for as long as the checks in between need.
    std::binary_semaphore released(0);
    // Both flags are atomic because the migration sets them while the test thread goes on reading
    // them.
    std::atomic<bool> moving = false;
    std::atomic<bool> moved = false;
    services.migrateLegacySecrets = [&] {
        moving = true;
        // The limit keeps the migration from blocking for good if the release is not reached. The
        // result is dropped since the move counts as done either way.
        static_cast<void>(released.try_acquire_for(std::chrono::seconds(30)));
        moved = true;
    };
    const auto environment = std::make_unique<AppEnvironment>(harness.container, std::move(services));
    // Waiting for the migration to have begun gives the next check its meaning: without it, "not
    // moved" would also hold if the migration had not been started at all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return moving.load(); }, 30000));
    EXPECT_FALSE(moved);

    std::optional<PasswordVaultStore::Saved> saved;
    bool movedBeforeSaved = false;
    spawnOnMain([&]() -> QCoro::Task<> {
        auto saving = environment->vault().addInBackground("pw", "note");
        saved = co_await saving;
        // Read at the moment the save completes. Read at the end of the test instead, the flag
        // would be true even if the save had overtaken the move.
        movedBeforeSaved = moved;
    });
    released.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, 30000));
    EXPECT_TRUE(movedBeforeSaved);
    EXPECT_TRUE(saved->entry.has_value());
}

TEST(AppEnvironment, ContainerThatCannotBeMadeStillGivesACompleteEnvironment) {
    EnvironmentHarness harness;
    // A regular file stands where a parent folder is needed, so creating the container below it
    // fails whatever permissions the user has.
    const auto blocker = harness.folder.filePath("blocker").toStdString();
    std::ofstream(blocker) << "a file where the container should be";
    ScopedLogCapture log;
    const auto environment =
        std::make_unique<AppEnvironment>(Url::fileUrl(blocker + "/container", true), harness.services());
    EXPECT_TRUE(log.sink().contains("Environment ready (channel: direct)"));
    // With nothing to load, the settings equal a default-constructed AppSettings.
    EXPECT_EQ(environment->settings().settings(), AppSettings{});
}

TEST(AppEnvironment, HooksDoNothingUntilSetAndThenReachTheWindows) {
    EnvironmentHarness harness;
    const auto environment = harness.make();
    // Before launch: callable, harmless.
    environment->showTaskCenter()({});
    environment->showSettings()();
    environment->showFinderOnboarding()();
    environment->jobs().openTaskCenter();
    // Joined with "or", so a single hook that is already set fails the check.
    EXPECT_FALSE(environment->compressSheet() || environment->extractSheet() || environment->splitSheet() ||
                 environment->joinSheet() || environment->batchCompressSheet() || environment->requestHandler());

    int taskCenterShown = 0;
    QSignalSpy changed(environment.get(), &AppEnvironment::showTaskCenterChanged);
    environment->setShowTaskCenter([&](const std::vector<Uuid> &) { ++taskCenterShown; });
    EXPECT_EQ(changed.count(), 1);
    // The coordinator and the progress panel's button reach the hook as it is now, not as it was.
    environment->jobs().openTaskCenter();
    // Exactly one: the call made before the hook was set is not kept and replayed once it is.
    EXPECT_EQ(taskCenterShown, 1);
}

TEST(AppEnvironment, InstalledHooksOutliveTheEnvironmentHarmlessly) {
    EnvironmentHarness harness;
    auto environment = harness.make();
    // The panel belongs to the harness, so this reference stays valid after the environment is
    // reset.
    auto &progress = harness.progress;
    // The hooks are copied out, since the coordinator that holds them goes away with the
    // environment. What they do once their target is gone is the point of the test.
    auto vaultAutoTry = environment->jobs().vaultAutoTry;
    auto openTaskCenter = environment->jobs().openTaskCenter;
    EXPECT_TRUE(vaultAutoTry());
    environment.reset();
    EXPECT_FALSE(vaultAutoTry());
    openTaskCenter();
    // Starting a job now would reach anything the environment had left attached to the panel.
    progress.start(Uuid::random(), "job", {}, false);
}

TEST(AppEnvironment, RequestsWaitUnclaimedUntilAHandlerIsSetThenRunOnce) {
    EnvironmentHarness harness;
    const auto environment = harness.make();
    // A second queue object on the same container plays the sender; it shares nothing with the
    // environment but the container's folder.
    const RequestQueue queue(harness.container);
    const ActionRequest request{.id = Uuid::random(),
                                .action = FinderAction::extractHere,
                                .urls = {Url::fileUrl("/data/a.zip")},
                                .createdAt = now(),
                                .sourceVersion = "1"};
    queue.enqueue(request);
    EXPECT_EQ(environment->requestInbox(), nullptr);

    std::vector<ActionRequest> handled;
    environment->setRequestHandler([&](ActionRequest claimed) -> QCoro::Task<> {
        handled.push_back(std::move(claimed));
        co_return;
    });
    ASSERT_NE(environment->requestInbox(), nullptr);
    environment->requestInbox()->drain();
    environment->requestInbox()->drain();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handled.empty(); }, 30000));
    // The wait above ends at the first request handled. This extra time lets a second delivery,
    // caused by the second drain, arrive and be counted.
    QTest::qWait(50);
    ASSERT_EQ(handled.size(), 1U) << "claimed once";
    EXPECT_EQ(handled[0].id, request.id);
    EXPECT_EQ(handled[0].urls, request.urls);
}

TEST(AppEnvironment, LaunchAndEveryInboxDrainRemoveTheStagingOfRunsThatEnded) {
    enum class Request { launch, inbox, launchWhileTheSharedPoolIsBusy };
    for (const auto request : {Request::launch, Request::inbox, Request::launchWhileTheSharedPoolIsBusy}) {
        SCOPED_TRACE(static_cast<int>(request));
        EnvironmentHarness harness;
        const auto environment = harness.make();
        // The inbox does not exist until a handler is set, and the inbox case below needs it.
        environment->setRequestHandler([](ActionRequest) -> QCoro::Task<> { co_return; });
        const Staging staging = Staging::make(harness.container);
        // Recorded by an earlier process that was given this id.
        const ProcessIdentity self = ProcessIdentity::current();
        // The process id is this one's but the start time differs: a process 500 started at 1000
        // is recorded as 500 started at 1001. The pair matches no running process, so the sweep
        // may treat the owner as ended.
        StagingLedger::installed()->record(staging.url, {self.pid, self.startTime + 1});
        // Job planning shares the pool: a sweep must never wait behind it, nor hold it up.
        std::binary_semaphore release(0);
        // One blocking task per pool thread fills the pool: with a maximum of 8, eight tasks are
        // queued and no thread is left. The other two cases queue none.
        const int busy =
            request == Request::launchWhileTheSharedPoolIsBusy ? QThreadPool::globalInstance()->maxThreadCount() : 0;
        for (int task = 0; task < busy; ++task) {
            QThreadPool::globalInstance()->start([&release] {
                // Each task hands the permit on after taking it, so the single release below lets
                // them all finish one after another.
                release.acquire();
                release.release();
            });
        }

        if (request == Request::inbox) {
            environment->requestInbox()->drain();
        } else {
            environment->sweepStaleStaging();
        }
        // An expectation, not an assertion: an assertion would return at once, leaving the pool's
        // tasks waiting on a semaphore that has been destroyed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(staging.url.path()); }, 30000));
        release.release();
        // The tasks hold the semaphore by reference, so they must end before this round of the
        // loop does.
        QThreadPool::globalInstance()->waitForDone();
    }
}

// An item that an ended run had set aside and the sweep put back is told, by its path, as a job's report tells it.
TEST(AppEnvironment, TheSweepTellsWhatItPutBack) {
    EnvironmentHarness harness;
    const auto environment = harness.make();
    const ScratchFolder scratch;
    const fs::path hidden = scratch / "out/.kestro-extract-0A1B2C3D-0000-4000-8000-000000000041";
    scratch.write("out/.kestro-extract-0A1B2C3D-0000-4000-8000-000000000041", "the user's");
    const ProcessIdentity self = ProcessIdentity::current();
    // Both pairs name out/report.pdf, one with the hidden file and one with a staged file. Only
    // the hidden file exists on disk, which is the state of a run that ended after setting the old
    // item aside and before the new one arrived.
    ASSERT_FALSE(StagingLedger::installed()->recordReplace(
        Uuid::random(),
        {{{Url::fileUrl(hidden.string()), Url::fileUrl((scratch / "out/report.pdf").string())}},
         {{Url::fileUrl((scratch / "staging/report.pdf").string()), Url::fileUrl((scratch / "out/report.pdf").string())}}},
        {self.pid, self.startTime + 1}));

    environment->sweepStaleStaging();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.actions->notifications.empty(); }, 30000));
    EXPECT_EQ(testing::readFile(scratch / "out/report.pdf"), "the user's");
    EXPECT_EQ(harness.actions->notifications.front().first, L10n::string("notification.sweep.title"));
    EXPECT_EQ(harness.actions->notifications.front().second,
              L10n::format("notification.sweep.putBack %@", {(scratch / "out/report.pdf").string()}));
}

// The processor load is sampled only in a normal run, and only while a recorded job is shown.
TEST(AppEnvironment, CPUMonitorFollowsProgressOnlyInANormalRun) {
    struct Case {
        AppEnvironment::Mode mode;
        bool samples;
    };
    for (const auto [mode, samples] :
         {Case{AppEnvironment::Mode::normal, true}, Case{AppEnvironment::Mode::testHost, false},
          Case{AppEnvironment::Mode::snapshot, false}}) {
        EnvironmentHarness harness;
        const auto environment = harness.make(mode);
        const auto id = Uuid::random();
        harness.progress.start(id, "job", {}, false);
        // Checked with no event loop run since the start, so the monitor has to follow the panel
        // directly, not through a queued call.
        EXPECT_EQ(environment->cpuMonitor().isRunning(), samples);
        harness.progress.finish(id);
        EXPECT_FALSE(environment->cpuMonitor().isRunning());
        EXPECT_FALSE(harness.progress.cpu().has_value());
    }
}

// The user's data folder, and with it the desktop's Trash, moved into a folder of the test.
class DataHomeInScratch {
public:
    // The old value is read in the initializers, before the body overwrites the variable.
    explicit DataHomeInScratch(fs::path folder)
        : folder_(std::move(folder)), previous_(qgetenv("XDG_DATA_HOME")),
          hadPrevious_(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
        fs::create_directories(folder_);
        qputenv("XDG_DATA_HOME", folder_.string().c_str());
    }
    ~DataHomeInScratch() {
        // An unset variable and an empty one both read as an empty array, so the flag decides
        // between putting the value back and removing the variable.
        if (hadPrevious_) {
            qputenv("XDG_DATA_HOME", previous_);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
    }
    DataHomeInScratch(const DataHomeInScratch &) = delete;
    DataHomeInScratch &operator=(const DataHomeInScratch &) = delete;

    // The desktop Trash keeps the items themselves in "files" under the data folder's Trash.
    fs::path trashFiles() const { return folder_ / "Trash/files"; }

private:
    fs::path folder_;
    QByteArray previous_;
    bool hadPrevious_;
};

// Returns null while no message box is visible, so it can be polled until the question appears.
QMessageBox *visibleConflictAlert() {
    for (auto *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Lists one level, names starting with a dot included. A folder that cannot be opened gives an
// empty set instead of an exception, so the comparison fails with a readable difference. The set
// makes the unspecified listing order irrelevant.
std::set<std::string> itemNamesIn(const fs::path &folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto &item : fs::directory_iterator(folder, ignored)) {
        names.insert(item.path().filename().string());
    }
    return names;
}

// The program as it runs for a user: its environment with the real engine, question windows and Trash. A folder
// answered Replace is asked about as a folder, and the old one, with what only it held, goes to the Trash whole.
TEST(FolderReplace, AskedAsAFolderAndTheOldOneGoesToTheTrash) {
    ScratchFolder scratch;
    // Made before the environment, so the data folder is already redirected when the services
    // start, and restored only after they are gone.
    const DataHomeInScratch dataHome(scratch / "data");
    scratch.write("in/sub/e.txt", "from the archive\n");
    // Run from inside "in", so the archive holds "sub" at its top and unpacks straight onto
    // out/sub.
    scratch.run("cd in && 7zz a ../a.zip sub");
    scratch.write("out/sub/e.txt", "old\n");
    scratch.write("out/sub/keep.txt", "only here\n");

    EnvironmentHarness harness;
    const auto environment = harness.make(AppEnvironment::Mode::normal);
    const auto listing = std::make_shared<const ListResult>(
        ListOperation::run(ArchiveSource::forFile(Url::fileUrl((scratch / "a.zip").string())), std::nullopt,
                           std::nullopt, {}, SevenZipDriver::shared()));
    // The outer optional is empty until the coroutine ends; the inner one tells whether the
    // extraction gave a result. The two are checked separately below.
    std::optional<std::optional<JobResult>> result;
    spawnOnMain([&]() -> QCoro::Task<> {
        // Named first: GCC mishandles a braced list inside a co_await expression.
        JobCoordinator::ExtractRequest request{
            .listing = listing,
            .options = ExtractOptions{.destination =
                                          ExtractDestination::custom(Url::fileUrl((scratch / "out").string(), true)),
                                      .conflictPolicy = ConflictPolicy::ask}};
        result = co_await environment->jobs().extract(std::move(request));
    });

    // The extraction stays suspended on the question, so the test answers it from here while the
    // event loop runs.
    ASSERT_TRUE(QTest::qWaitFor([] { return visibleConflictAlert() != nullptr; }, 60000));
    QMessageBox *alert = visibleConflictAlert();
    EXPECT_EQ(alert->informativeText().toStdString(), L10n::string("conflict.message.folder"));
    QPushButton *replace = nullptr;
    // The button is found by its localized text, looked up from the same key, so the test does not
    // depend on the language or button order.
    for (auto *button : alert->findChildren<QPushButton *>()) {
        if (button->text().toStdString() == L10n::string("conflict.overwrite")) {
            replace = button;
        }
    }
    ASSERT_NE(replace, nullptr);
    replace->click();

    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(itemNamesIn(scratch / "out/sub"), std::set<std::string>{"e.txt"}) << "a folder is replaced, never merged";
    EXPECT_EQ(testing::readFile(scratch / "out/sub/e.txt"), "from the archive\n");
    EXPECT_EQ(itemNamesIn(scratch / "out"), std::set<std::string>{"sub"}) << "nothing hidden stays behind";
    // This file was not in the archive, so finding it here shows that the old folder was moved
    // whole and not just its clashing file.
    EXPECT_EQ(testing::readFile(dataHome.trashFiles() / "sub/keep.txt"), "only here\n");
    EXPECT_EQ(testing::readFile(dataHome.trashFiles() / "sub/e.txt"), "old\n");
}

} // namespace
} // namespace kestro
