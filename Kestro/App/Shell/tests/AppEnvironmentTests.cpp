#include <filesystem>
#include <fstream>
#include <semaphore>

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "App/Inbox/RequestInbox.h"
#include "EnvironmentHarness.h"
#include "KestroCore/RequestQueue.h"
#include "KestroEngine/ProcessIdentity.h"
#include "KestroEngine/Staging.h"
#include "KestroEngine/StagingLedger.h"
#include "KestroSupport/Log.h"
#include "Services/Jobs/CPUMonitorPresenter.h"
#include "Services/Jobs/JobCoordinator.h"
#include "Services/Jobs/JobQueue.h"
#include "Services/Stores/SettingsStore.h"
#include "Services/Stores/TaskHistoryStore.h"

namespace kestro {
namespace {

using testing::EnvironmentHarness;

TEST(AppEnvironment, BuildsEveryServiceAndConnectsTheCoordinator) {
    EnvironmentHarness harness;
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
    EXPECT_TRUE(jobs.executionPlan && jobs.vaultAutoTry && jobs.openTaskCenter && jobs.taskStarted);
    EXPECT_EQ(environment->queue().concurrencyLimit(), 1) << "the first plan is not in before the event loop runs";
    EXPECT_TRUE(environment->featuredAppsPolicy().offersDownload);
    EXPECT_EQ(log.sink().messages().back(), "Environment ready (channel: direct)");
}

TEST(AppEnvironment, ContainerThatCannotBeMadeStillGivesACompleteEnvironment) {
    EnvironmentHarness harness;
    const auto blocker = harness.folder.filePath("blocker").toStdString();
    std::ofstream(blocker) << "a file where the container should be";
    ScopedLogCapture log;
    const auto environment =
        std::make_unique<AppEnvironment>(Url::fileUrl(blocker + "/container", true), harness.services());
    EXPECT_TRUE(log.sink().contains("Environment ready (channel: direct)"));
    EXPECT_EQ(environment->settings().settings(), AppSettings{});
}

TEST(AppEnvironment, HooksDoNothingUntilSetAndThenReachTheWindows) {
    EnvironmentHarness harness;
    const auto environment = harness.make();
    // Before launch: callable, harmless.
    environment->showTaskCenter()();
    environment->showSettings()();
    environment->showFinderOnboarding()();
    environment->jobs().openTaskCenter();
    EXPECT_FALSE(environment->compressSheet() || environment->extractSheet() || environment->splitSheet() ||
                 environment->joinSheet() || environment->batchCompressSheet() || environment->requestHandler());

    int taskCenterShown = 0;
    QSignalSpy changed(environment.get(), &AppEnvironment::showTaskCenterChanged);
    environment->setShowTaskCenter([&] { ++taskCenterShown; });
    EXPECT_EQ(changed.count(), 1);
    // The coordinator and the progress panel's button reach the hook as it is now, not as it was.
    environment->jobs().openTaskCenter();
    EXPECT_EQ(taskCenterShown, 1);
}

TEST(AppEnvironment, InstalledHooksOutliveTheEnvironmentHarmlessly) {
    EnvironmentHarness harness;
    auto environment = harness.make();
    auto &progress = harness.progress;
    auto vaultAutoTry = environment->jobs().vaultAutoTry;
    auto openTaskCenter = environment->jobs().openTaskCenter;
    EXPECT_TRUE(vaultAutoTry());
    environment.reset();
    EXPECT_FALSE(vaultAutoTry());
    openTaskCenter();
    progress.start(Uuid::random(), "job", {}, false);
}

TEST(AppEnvironment, RequestsWaitUnclaimedUntilAHandlerIsSetThenRunOnce) {
    EnvironmentHarness harness;
    const auto environment = harness.make();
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handled.empty(); }, 5000));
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
        environment->setRequestHandler([](ActionRequest) -> QCoro::Task<> { co_return; });
        const Staging staging = Staging::make(harness.container);
        // Recorded by an earlier process that was given this id.
        const ProcessIdentity self = ProcessIdentity::current();
        StagingLedger::installed()->record(staging.url, {self.pid, self.startTime + 1});
        // Job planning shares the pool: a sweep must never wait behind it, nor hold it up.
        std::binary_semaphore release(0);
        const int busy =
            request == Request::launchWhileTheSharedPoolIsBusy ? QThreadPool::globalInstance()->maxThreadCount() : 0;
        for (int task = 0; task < busy; ++task) {
            QThreadPool::globalInstance()->start([&release] {
                release.acquire();
                release.release();
            });
        }

        if (request == Request::inbox) {
            environment->requestInbox()->drain();
        } else {
            environment->sweepStaleStaging();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(staging.url.path()); }, 5000));
        release.release();
        QThreadPool::globalInstance()->waitForDone();
    }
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
        EXPECT_EQ(environment->cpuMonitor().isRunning(), samples);
        harness.progress.finish(id);
        EXPECT_FALSE(environment->cpuMonitor().isRunning());
        EXPECT_FALSE(harness.progress.cpu().has_value());
    }
}

} // namespace
} // namespace kestro
