#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "AnsweringAlerts.h"
#include "App/Shell/AppDelegate.h"
#include "App/Shell/AppEnvironment.h"
#include "App/Shell/CommandLine.h"
#include "App/Shell/ContainerLock.h"
#include "App/Shell/SingleInstance.h"
#include "App/Shell/WindowActivation.h"
#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Browser/ArchiveBrowserView.h"
#include "Features/Browser/ArchiveDocumentController.h"
#include "Features/Browser/ArchiveWindow.h"
#include "Features/Permissions/FinderExtensionStatus.h"
#include "Features/Permissions/FinderOnboardingWindow.h"
#include "Features/Settings/SettingsRootView.h"
#include "Features/Settings/SettingsWindowController.h"
#include "Features/Tasks/TaskCenterView.h"
#include "Features/Tasks/TaskCenterWindow.h"
#include "Features/Tasks/TaskTableModel.h"
#include "KestroCore/DeepLink.h"
#include "KestroCore/IPCContracts.h"
#include "KestroCore/L10n.h"
#include "KestroSupport/InMemoryNotifications.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/SevenZipTool.h"
#include "Services/Jobs/JobQueue.h"
#include "Services/Stores/ConfigurationPublisher.h"
#include "Services/Stores/TaskHistoryStore.h"
#include "Shared/Components/ProgressPresenter.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

// A delegate of a test host: private container, secrets in memory, no launch steps.
struct TestHostDelegate {
    // Set before the delegate is made, as the variable of a real test host is.
    struct Variable {
        Variable() { qputenv(AppDelegate::testHostVariable, ""); }
        ~Variable() { qunsetenv(AppDelegate::testHostVariable); }
    } variable;
    AppDelegate delegate{LaunchArguments{}};

    ~TestHostDelegate() {
        for (auto *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QFileDialog *>(widget) != nullptr) {
                widget->close();
            }
        }
    }
};

std::vector<Url> urls(std::initializer_list<const char *> texts) {
    std::vector<Url> result;
    for (const auto *text : texts) {
        result.push_back(*Url::parse(text));
    }
    return result;
}

TEST(AppDelegate, TestHostRunsInAPrivateContainerThatGoesWithIt) {
    std::filesystem::path container;
    {
        TestHostDelegate host;
        container = host.delegate.environment().container().path();
        EXPECT_TRUE(container.filename().string().starts_with("kestro-testhost-"));
        EXPECT_EQ(container.parent_path(), std::filesystem::temp_directory_path());
        EXPECT_EQ(std::filesystem::status(container).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        host.delegate.launch();
        EXPECT_EQ(host.delegate.settingsWindow(), nullptr) << "a test host opens no window";
    }
    EXPECT_FALSE(std::filesystem::exists(container));
}

// A test host's configuration changes reach no bus: the user's program and file-manager module would take them for
// their own.
TEST(AppDelegate, TestHostKeepsItsAnnouncementsToItself) {
    TestHostDelegate host;
    auto *kept = dynamic_cast<InMemoryNotifications *>(&host.delegate.environment().notifications());
    ASSERT_NE(kept, nullptr) << "the test host announces on the session bus";
    host.delegate.environment().publisher().broadcastChange();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !kept->postedNames().empty(); }, 60000));
    EXPECT_EQ(kept->postedNames(), std::vector{std::string(IPCContracts::configChangedNotification)});
}

TEST(AppDelegate, OpeningSplitsLinksArchivesAndOtherFiles) {
    TestHostDelegate host;
    std::vector<std::vector<Url>> opened;
    host.delegate.environment().setOpenArchives([&](std::vector<Url> archives) { opened.push_back(archives); });
    ScopedLogCapture log;
    host.delegate.open(urls({"kestro://nonsense?path=/a.zip", "file:///data/one.zip", "KESTRO://open?path=/b.zip",
                             "file:///data/two.7z", "file:///data/notes.txt", "https://example.com/x.zip"}));
    ASSERT_EQ(opened.size(), 1U) << "all archives in one call";
    EXPECT_EQ(opened[0], urls({"file:///data/one.zip", "file:///data/two.7z"}));
    EXPECT_TRUE(log.sink().contains("Unhandled deep link (unknownVerb(\"nonsense\"))"));
    EXPECT_FALSE(log.sink().contains("Deep link:")) << "a capitalised scheme is someone else's";
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            for (auto *widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<QFileDialog *>(widget) != nullptr && widget->isVisible()) {
                    return true;
                }
            }
            return false;
        },
        60000))
        << "a link that cannot be read offers the open panel";
}

// The open panel holds the program open as the panels of the menu's commands do: a quit when done would take the
// user's choice away. Closed, it holds nothing.
TEST(AppDelegate, TheOpenPanelHoldsTheProgramOpenWhileShown) {
    TestHostDelegate host;
    JobCoordinator &jobs = host.delegate.environment().jobs();
    host.delegate.open(urls({"kestro://nonsense?path=/a.zip"}));
    QPointer<QFileDialog> panel;
    for (auto *widget : QApplication::topLevelWidgets()) {
        if (auto *shown = qobject_cast<QFileDialog *>(widget); shown != nullptr && shown->isVisible()) {
            panel = shown;
        }
    }
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(jobs.isIdle());
    panel->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }, 30000));
    EXPECT_TRUE(jobs.isIdle());
}

// Links carry paths and passwords; the log keeps neither.
TEST(AppDelegate, LinkLogLinesCarryFileTokensOnly) {
    TestHostDelegate host;
    ScopedLogCapture log;
    host.delegate.open(urls({"kestro://extract?path=/home/someone/Secret%20Plans.zip&password=hunter2",
                             "kestro://test?path=relative/Secret.zip"}));
    const auto lines = log.sink().messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(log.sink().contains("Deep link: extract(paths: [" + Log::fileToken("Secret Plans.zip")));
    EXPECT_TRUE(log.sink().contains("relativePath(\"" + Log::fileToken("relative/Secret.zip") + "\")"));
    for (const auto &line : lines) {
        EXPECT_EQ(line.find("Secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    }
}

// The three windows are made once and then only shown again. The onboarding window keeps its own size in each of
// its states: first shown, asked how to turn the integration on, and granted; the test decides which.
TEST(AppDelegate, WindowsAreMadeOnceAndRenderInBothSchemes) {
    TestHostDelegate host;
    auto &status = host.delegate.environment().extensionStatus();
    EXPECT_FALSE(status.isEnabled()) << "a test host never reads the installed module";
    bool enabled = false;
    status.setProbe([&] { return enabled; });
    for (const auto &[mode, suffix] :
         {std::pair{AppearanceMode::light, "light"}, std::pair{AppearanceMode::dark, "dark"}}) {
        testing::AppearanceScope appearance(mode);
        enabled = false;
        status.refresh();
        host.delegate.showFinderOnboarding();
        auto *onboarding = host.delegate.onboardingWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(onboarding));
        const auto expectOwnSize = [&](const QString &state) {
            SCOPED_TRACE(state.toStdString());
            QCoreApplication::processEvents();
            // Never smaller than its own size, nor than its content needs.
            EXPECT_EQ(onboarding->width(), 480);
            EXPECT_GE(onboarding->height(), 360);
            EXPECT_GE(onboarding->height(), onboarding->sizeHint().height());
            EXPECT_FALSE(onboarding->testAttribute(Qt::WA_Moved)) << "placed by the window manager";
            const auto image = onboarding->grab().toImage();
            EXPECT_FALSE(testing::isFlat(image));
            testing::keepRendering(image, QStringLiteral("shell-onboarding-%1-%2").arg(state, suffix));
        };
        expectOwnSize(QStringLiteral("shown"));
        onboarding->primaryButton()->click();
        ASSERT_TRUE(onboarding->isShowingCommand());
        expectOwnSize(QStringLiteral("asked"));
        enabled = true;
        status.refresh();
        ASSERT_TRUE(onboarding->isShowingGranted());
        expectOwnSize(QStringLiteral("granted"));
        onboarding->close();
        host.delegate.showTaskCenter();
        host.delegate.showTaskCenter();
        host.delegate.showSettings(SettingsPage::performance);
        EXPECT_TRUE(host.delegate.taskCenterWindow()->isVisible());
        EXPECT_EQ(host.delegate.onboardingWindow(), onboarding);
    }
    // Ctrl+W closes each of them, as it closes an archive window.
    for (QWidget *window : {static_cast<QWidget *>(host.delegate.taskCenterWindow()),
                            static_cast<QWidget *>(&host.delegate.settingsWindow()->window())}) {
        ASSERT_TRUE(window->isVisible()) << window->objectName().toStdString();
        QApplication::setActiveWindow(window);
        ASSERT_EQ(QApplication::activeWindow(), window);
        QTest::keySequence(window, QKeySequence::Close);
        EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString();
    }
}

// "Show in Task Center" in the progress panel opens the Task Center on the job the panel shows: its row chosen, under
// the keyboard and in view, so Pause and Cancel act on it at once.
TEST(AppDelegate, ShowInTaskCenterChoosesThePanelsJob) {
    TestHostDelegate host;
    host.delegate.launch();
    // A test host's launch leaves the window hooks alone; they are set here as a real launch sets them.
    host.delegate.environment().setShowTaskCenter(
        [&host](const std::vector<Uuid> &jobs) { host.delegate.showTaskCenter(jobs); });
    auto &tasks = host.delegate.environment().tasks();
    // Jobs joining others run silently; the panel shows only the last one, far down the list of running rows.
    std::vector<Uuid> ids;
    for (int index = 0; index < 40; ++index) {
        ids.push_back(Uuid::random());
        tasks.add(TaskRecord{.id = ids.back(),
                             .name = "job " + std::to_string(index),
                             .state = TaskState::running(),
                             .createdAt = now()});
    }
    const Uuid shown = ids.back();
    auto &progress = ProgressPresenter::shared();
    progress.start(shown, QStringLiteral("Extracting \"job 39\""), {}, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress.panel() != nullptr; }, 30000));
    QPushButton *showTasks = nullptr;
    for (auto *button : progress.panel()->findChildren<QPushButton *>()) {
        if (button->text() == QString::fromStdString(L10n::string("progress.showInTasks"))) {
            showTasks = button;
        }
    }
    ASSERT_NE(showTasks, nullptr);
    showTasks->click();

    auto *window = host.delegate.taskCenterWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const auto *table = window->view()->table();
    const auto *rows = qobject_cast<const TaskTableModel *>(table->model());
    ASSERT_NE(rows, nullptr);
    const auto selected = table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(rows->record(selected.front().row()).id, shown);
    EXPECT_EQ(table->currentIndex().row(), selected.front().row());
    EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(selected.front()))) << "scrolled to";
    const auto actions = window->view()->toolbarActions();
    EXPECT_TRUE(actions[0]->isEnabled()) << "Pause";
    EXPECT_TRUE(actions[2]->isEnabled()) << "Cancel";
    for (const auto &[mode, suffix] : {std::pair{AppearanceMode::light, "light"}, {AppearanceMode::dark, "dark"}}) {
        const testing::AppearanceScope appearance(mode);
        QCoreApplication::sendPostedEvents();
        testing::keepRendering(window->grab().toImage(), QStringLiteral("tasks-shown-from-panel-%1").arg(suffix));
    }
    progress.finish(shown);
    window->close();
}

// A later start that arrives while the program still builds itself is handled once it has launched, in order.
TEST(AppDelegate, RequestsBeforeLaunchWaitAndFollowItInOrder) {
    TestHostDelegate host;
    // Each archive reaches the program's own opener, which reports these missing ones with one alert each.
    const auto alerts = std::make_shared<testing::AnsweringAlerts>();
    const auto previous = AlertPresenter::replace(alerts);
    const auto reported = [&] {
        std::vector<std::string> messages;
        for (const auto &alert : alerts->shown) {
            messages.push_back(alert.message);
        }
        return messages;
    };
    const auto missing = [](const std::string &path) { return ArchiveError::notFound(path).errorDescription(); };
    host.delegate.applicationDidReceive(LaunchArguments::parse({"file:///data/one.zip"}));
    host.delegate.applicationDidReceive(LaunchArguments::parse({"file:///data/two.7z"}));
    QTest::qWait(50);
    EXPECT_TRUE(alerts->shown.empty());

    host.delegate.launch();
    EXPECT_TRUE(QTest::qWaitFor([&] { return alerts->shown.size() >= 2; }, 30000));
    EXPECT_EQ(reported(), (std::vector<std::string>{missing("/data/one.zip"), missing("/data/two.7z")}));
    host.delegate.applicationDidReceive(LaunchArguments::parse({"file:///data/three.zip"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return alerts->shown.size() == 3; }, 30000)) << "after launching, at once";
    AlertPresenter::replace(previous);
}

// Starting the program again from the launcher while a window is open brings that window forward with the
// launcher's token, and the token goes with it: a window opened later for something else does not present it.
TEST(AppDelegate, ASecondStartRaisesTheOpenWindowAndSpendsItsTokenThere) {
    TestHostDelegate host;
    host.delegate.launch();
    std::vector<std::pair<QWidget *, std::optional<std::string>>> activated;
    host.delegate.windowActivation().activate = [&](QWidget &window, const std::optional<std::string> &token) {
        activated.emplace_back(&window, token);
    };
    SingleInstance instance;
    host.delegate.takeRequestsFrom(instance);

    host.delegate.showTaskCenter();
    auto *open = host.delegate.taskCenterWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(open));
    activated.clear();
    instance.Activate({{QStringLiteral("activation-token"), QStringLiteral("token-of-the-click")}});
    ASSERT_EQ(activated.size(), 1U) << "the open window comes forward at once";
    EXPECT_EQ(activated[0].first, open);
    EXPECT_EQ(activated[0].second, "token-of-the-click");
    EXPECT_TRUE(open->isVisible());

    host.delegate.showSettings();
    ASSERT_EQ(activated.size(), 2U);
    EXPECT_EQ(activated[1].second, std::nullopt) << "a later window is not presented with the spent token";
    host.delegate.settingsWindow()->window().close();
    open->close();
}

// A request served by a window that is already open brings it forward with the request's token: a double-click on an
// archive whose window is open, and the Task Center or Settings shown again for a request.
TEST(AppDelegate, AWindowAlreadyOpenIsBroughtForwardWithTheRequestsToken) {
    TestHostDelegate host;
    host.delegate.launch();
    SingleInstance instance;
    host.delegate.takeRequestsFrom(instance);
    const std::string folder = host.delegate.environment().container().path();
    std::ofstream(folder + "/held.zip") << "not listed here";
    const QString archive = QString::fromStdString(Url::fileUrl(folder + "/held.zip").absoluteString());
    const QVariantMap click{{QStringLiteral("activation-token"), QStringLiteral("token-of-the-click")}};

    struct Case {
        const char *window;
        std::function<QWidget *()> open;
        std::function<void()> request;
    };
    const std::vector<Case> cases{
        {"archive",
         [&]() -> QWidget * {
             host.delegate.open({Url::fileUrl(folder + "/held.zip")});
             return QTest::qWaitFor([&] { return !host.delegate.documents()->windows().empty(); }, 30000)
                        ? host.delegate.documents()->windows().front()
                        : nullptr;
         },
         [&] { instance.Open({archive}, click); }},
        {"task center",
         [&]() -> QWidget * {
             host.delegate.showTaskCenter();
             return host.delegate.taskCenterWindow();
         },
         [&] {
             host.delegate.windowActivation().expect("token-of-the-click");
             host.delegate.showTaskCenter();
         }},
        {"settings",
         [&]() -> QWidget * {
             host.delegate.showSettings();
             return &host.delegate.settingsWindow()->window();
         },
         [&] {
             host.delegate.windowActivation().expect("token-of-the-click");
             host.delegate.showSettings();
         }},
    };
    std::vector<std::pair<QWidget *, std::optional<std::string>>> activated;
    host.delegate.windowActivation().activate = [&](QWidget &window, const std::optional<std::string> &token) {
        activated.emplace_back(&window, token);
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.window);
        QWidget *open = testCase.open();
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(open));
        activated.clear();

        testCase.request();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !activated.empty(); }, 30000));
        EXPECT_EQ(activated.front().first, open);
        EXPECT_EQ(activated.front().second, "token-of-the-click");
        EXPECT_FALSE(host.delegate.windowActivation().isExpecting()) << "the token is spent";
        open->close();
    }
    // The closed archive window stopped its listing, whose end comes back through the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.delegate.environment().queue().unendedJobs().empty(); }, 30000));
}

// Only the first program on a container works on it; the next one learns why, and may start once it is gone.
TEST(ContainerLock, OneProgramPerContainer) {
    QTemporaryDir folder;
    const auto container = Url::fileUrl(folder.path().toStdString(), true);
    {
        ContainerLock first(container);
        try {
            ContainerLock second(container);
            ADD_FAILURE() << "a second lock on the same container";
        } catch (const ContainerLock::Unavailable &error) {
            EXPECT_NE(std::string(error.what()).find("another Kestro program"), std::string::npos) << error.what();
        }
    }
    EXPECT_NO_THROW(ContainerLock again(container));
    const auto missing = container.appendingPathComponent("not-made-yet", true);
    EXPECT_NO_THROW(ContainerLock fresh(missing)) << "a container that does not exist yet is made";
}

// An archive that cannot be opened, from any way in, is shown with the program's error alert.
TEST(AppDelegate, AnArchiveThatCannotBeOpenedIsShownAsAnError) {
    TestHostDelegate host;
    host.delegate.launch();
    const auto alerts = std::make_shared<testing::AnsweringAlerts>();
    const auto previous = AlertPresenter::replace(alerts);
    const std::filesystem::path missing = host.delegate.environment().container().path() + "/gone.zip";
    host.delegate.open({Url::fileUrl(missing.string())});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alerts->shown.empty(); }, 30000));
    ASSERT_EQ(alerts->shown.size(), 1U);
    EXPECT_EQ(alerts->shown[0].message, ArchiveError::notFound(missing.string()).errorDescription());
    EXPECT_TRUE(host.delegate.documents()->windows().empty());
    AlertPresenter::replace(previous);
}

// Files other than archives dropped on an archive window reach the compress sheet, on that window.
TEST(AppDelegate, FilesDroppedOnAnArchiveWindowAreOfferedForCompression) {
    TestHostDelegate host;
    host.delegate.launch();
    const std::string folder = host.delegate.environment().container().path();
    std::ofstream(folder + "/held.zip") << "not listed here";
    std::ofstream(folder + "/notes.txt") << "notes";
    std::vector<std::vector<Url>> offered;
    std::vector<QPointer<QWidget>> onWindows;
    host.delegate.environment().setCompressSheet(
        [&](std::vector<Url> files, std::optional<CompressSheetFocus>,
            AppEnvironment::Window window) -> QCoro::Task<std::optional<CreateOptions>> {
            offered.push_back(std::move(files));
            onWindows.push_back(window);
            co_return std::nullopt;
        });
    host.delegate.open({Url::fileUrl(folder + "/held.zip")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.delegate.documents()->windows().empty(); }, 30000));
    ArchiveWindow *window = host.delegate.documents()->windows().front();

    const Url notes = Url::fileUrl(folder + "/notes.txt");
    spawnOnMain([window = QPointer<ArchiveWindow>(window), notes]() -> QCoro::Task<> {
        auto dropping = window->view().openDropped({notes});
        co_await dropping;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offered.empty(); }, 30000));
    EXPECT_EQ(offered[0], std::vector<Url>{notes});
    EXPECT_EQ(onWindows[0], window);
    const QPointer<ArchiveWindow> closing(window);
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 30000));
    // The closed window stopped its listing; the listing's end comes back through the event loop, and the delegate
    // must not go away before it has.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.delegate.environment().queue().unendedJobs().empty(); }, 30000));
}

// Any part of a numbered set stands for the set: opened, dropped or tested from a link, it reads the whole set once,
// in the one window of its first part, and is never offered for compression.
TEST(AppDelegate, ALaterPartOfASetOpensAndTestsItsSetOnce) {
    ASSERT_TRUE(testing::systemToolInstalled());
    TestHostDelegate host;
    host.delegate.launch();
    const std::string folder = host.delegate.environment().container().path();
    std::ofstream(folder + "/notes.txt") << std::string(40000, 'n');
    ASSERT_EQ(std::system(("cd '" + folder + "' && 7zz a -t7z -mx0 -v12k set.7z notes.txt >/dev/null").c_str()), 0);
    ASSERT_TRUE(std::filesystem::exists(folder + "/set.7z.003"));
    std::vector<std::vector<Url>> offered;
    host.delegate.environment().setCompressSheet(
        [&](std::vector<Url> files, std::optional<CompressSheetFocus>,
            AppEnvironment::Window) -> QCoro::Task<std::optional<CreateOptions>> {
            offered.push_back(std::move(files));
            co_return std::nullopt;
        });
    const auto part = [&](const char *number) { return Url::fileUrl(folder + "/set.7z." + number); };

    host.delegate.open({part("002")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto open = host.delegate.documents()->windows();
            return !open.empty() && open.front()->model().state().kind == ArchiveBrowserModel::State::Kind::ready;
        },
        30000));
    ArchiveWindow *window = host.delegate.documents()->windows().front();
    EXPECT_EQ(window->url(), part("001"));
    EXPECT_EQ(window->model().listing()->tree.nodes("").size(), 1U);
    host.delegate.open({part("003")});
    auto dropped = std::make_shared<bool>(false);
    spawnOnMain([window = QPointer<ArchiveWindow>(window), part, dropped]() -> QCoro::Task<> {
        auto dropping = window->view().openDropped({part("002")});
        co_await dropping;
        *dropped = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return *dropped; }, 30000));
    EXPECT_EQ(host.delegate.documents()->windows().size(), 1U);
    EXPECT_TRUE(offered.empty());

    JobCoordinator &jobs = host.delegate.environment().jobs();
    const auto tests = std::make_shared<std::atomic<int>>(0);
    jobs.operations.test = [engine = jobs.operations.test, tests](const auto &...arguments) {
        ++*tests;
        return engine(arguments...);
    };
    host.delegate.routeLink(DeepLink::parse(*DeepLink::url("test", {part("002"), part("003")}, {})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobs.lastTest().has_value(); }, 30000));
    EXPECT_TRUE(jobs.lastTest()->isOK());
    EXPECT_TRUE(QTest::qWaitFor([&] { return jobs.isIdle(); }, 30000));
    EXPECT_EQ(*tests, 1);
    EXPECT_TRUE(offered.empty());
    const QPointer<ArchiveWindow> closing(window);
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.delegate.environment().queue().unendedJobs().empty(); }, 30000));
}

// A test asked from outside (a link, as the file manager's command sends) of an archive open in a window takes the
// window's listing: the archive is listed once, by its window.
TEST(AppDelegate, ACommandOverAnArchiveOpenInAWindowTakesItsListing) {
    ASSERT_TRUE(testing::systemToolInstalled());
    TestHostDelegate host;
    host.delegate.launch();
    const std::string folder = host.delegate.environment().container().path();
    std::ofstream(folder + "/notes.txt") << "notes";
    ASSERT_EQ(std::system(("cd '" + folder + "' && 7zz a -tzip held.zip notes.txt >/dev/null").c_str()), 0);
    JobCoordinator &jobs = host.delegate.environment().jobs();
    const auto listings = std::make_shared<std::atomic<int>>(0);
    jobs.operations.list = [engine = jobs.operations.list, listings](const auto &...arguments) {
        ++*listings;
        return engine(arguments...);
    };
    const Url archive = Url::fileUrl(folder + "/held.zip");
    host.delegate.open({archive});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto open = host.delegate.documents()->windows();
            return !open.empty() && open.front()->model().state().kind == ArchiveBrowserModel::State::Kind::ready;
        },
        30000));

    host.delegate.routeLink(DeepLink::parse(*DeepLink::url("test", {archive}, {})));

    ASSERT_TRUE(QTest::qWaitFor([&] { return jobs.lastTest().has_value(); }, 30000));
    EXPECT_TRUE(jobs.lastTest()->isOK());
    EXPECT_EQ(*listings, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return jobs.isIdle(); }, 30000));
}

TEST(LaunchArguments, PathsBecomeAbsoluteFileURLs) {
    const auto launch = LaunchArguments::parse({"/tmp/a.zip", "kestro://open?path=/b.zip", ""});
    EXPECT_FALSE(launch.isPlainLaunch());
    EXPECT_EQ(launch.urls, urls({"file:///tmp/a.zip", "kestro://open?path=/b.zip"}));
    EXPECT_EQ(LaunchArguments::parse(launch.forwarded()).urls, launch.urls);
    const auto relative = LaunchArguments::parse({"c.zip"});
    ASSERT_EQ(relative.urls.size(), 1U);
    EXPECT_EQ(relative.urls[0].path(), (std::filesystem::current_path() / "c.zip").string());
    EXPECT_TRUE(LaunchArguments::parse({}).isPlainLaunch());
}

// Started in a folder that has been deleted: relative paths cannot be resolved and are refused, absolute ones and
// links still work.
TEST(CommandLine, ARelativePathFromADeletedFolderIsRefused) {
    const auto previous = std::filesystem::current_path();
    const auto gone = std::filesystem::path(::testing::TempDir()) / ("kestro-gone-" + std::to_string(::getpid()));
    std::filesystem::create_directories(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);

    const auto line = CommandLine::parse({"rel.zip", "/tmp/a.zip", "kestro://open?path=/b.zip"});
    const auto launch = LaunchArguments::parse({"./rel.zip"});
    std::filesystem::current_path(previous);

    EXPECT_EQ(line.action, CommandLine::Action::unresolvablePath);
    EXPECT_EQ(line.launch.unresolved, std::vector<std::string>{"rel.zip"});
    EXPECT_EQ(line.launch.urls, urls({"file:///tmp/a.zip", "kestro://open?path=/b.zip"}));
    EXPECT_TRUE(launch.urls.empty());
    EXPECT_EQ(launch.unresolved, std::vector<std::string>{"./rel.zip"});
}

// A request over the bus naming a relative path while the program's folder is gone is refused with an error, and
// the program goes on taking requests.
TEST(SingleInstance, OpenRefusesARelativePathThatCannotBeResolvedAndKeepsServing) {
    auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "no session bus, which the test session starts: "
                                   << bus.lastError().message().toStdString();
    SingleInstance instance;
    std::vector<LaunchArguments> requested;
    QObject::connect(&instance, &SingleInstance::requested,
                     [&](const LaunchArguments &launch) { requested.push_back(launch); });
    // On this connection only: the program's well-known name is left to the program.
    ASSERT_TRUE(bus.registerObject(SingleInstance::objectPath, &instance, QDBusConnection::ExportScriptableSlots));
    const QString callerName = QStringLiteral("open-caller");
    auto caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, callerName);
    const auto open = [&](const QString &uri) {
        auto call = QDBusMessage::createMethodCall(bus.baseService(), SingleInstance::objectPath,
                                                   SingleInstance::interfaceName, QStringLiteral("Open"));
        call << QStringList{uri} << QVariantMap{};
        const QDBusPendingCall pending = caller.asyncCall(call);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 60000));
        return pending.reply();
    };

    const auto previous = std::filesystem::current_path();
    const auto gone = std::filesystem::path(::testing::TempDir()) / ("kestro-gone-bus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    const QDBusMessage refused = open(QStringLiteral("rel.zip"));
    std::filesystem::current_path(previous);
    const QDBusMessage taken = open(QStringLiteral("/tmp/a.zip"));
    bus.unregisterObject(SingleInstance::objectPath);
    QDBusConnection::disconnectFromBus(callerName);

    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), QDBusError::errorString(QDBusError::InvalidArgs));
    EXPECT_TRUE(refused.errorMessage().contains(QStringLiteral("rel.zip"))) << refused.errorMessage().toStdString();
    EXPECT_EQ(taken.type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(requested.size(), 1U) << "the refused request reached nothing";
    EXPECT_EQ(requested[0].urls, urls({"file:///tmp/a.zip"}));
}

// Options are the program's own; an unknown one is reported, never taken for a file.
TEST(CommandLine, OptionsAndOperands) {
    using Action = CommandLine::Action;
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        std::vector<std::string> urls;
        bool background = false;
        std::string unknownOption;
    };
    const std::vector<Case> cases{
        {{"--background", "/tmp/a.zip"}, Action::run, {"file:///tmp/a.zip"}, true, ""},
        {{"--help", "/tmp/a.zip"}, Action::showHelp, {}, false, ""},
        {{"-h"}, Action::showHelp, {}, false, ""},
        {{"--version"}, Action::showVersion, {}, false, ""},
        {{"/tmp/a.zip", "--bogus", "--help"}, Action::unknownOption, {}, false, "--bogus"},
        {{"-x"}, Action::unknownOption, {}, false, "-x"},
        {{"--", "/tmp/--help", "--version"},
         Action::run,
         {"file:///tmp/--help", "file://" + (std::filesystem::current_path() / "--version").string()},
         false,
         ""},
        {{"-", "kestro://test?path=/a.zip"},
         Action::run,
         {"file://" + (std::filesystem::current_path() / "-").string(), "kestro://test?path=/a.zip"},
         false,
         ""},
    };
    for (const auto &testCase : cases) {
        const auto line = CommandLine::parse(testCase.arguments);
        EXPECT_EQ(line.action, testCase.action) << testCase.arguments.front();
        EXPECT_EQ(line.unknownOption, testCase.unknownOption);
        if (testCase.action != Action::run) {
            continue;
        }
        std::vector<std::string> texts;
        for (const auto &url : line.launch.urls) {
            texts.push_back(url.absoluteString());
        }
        EXPECT_EQ(texts, testCase.urls);
        EXPECT_EQ(line.launch.background, testCase.background);
    }
}

// The first top-level window shown after a request takes its token, once: presented before it is mapped, gone
// before the next window.
TEST(WindowActivation, TheNextWindowShownTakesTheTokenOnce) {
    struct Recording : QWidget {
        QByteArray tokenAtShow;
        void showEvent(QShowEvent *event) override {
            tokenAtShow = qgetenv(WindowActivation::tokenVariable);
            QWidget::showEvent(event);
        }
    };
    WindowActivation activation;
    activation.expect("token-of-the-click");
    Recording first;
    Recording second;
    first.show();
    QTest::qWait(20);
    second.show();
    EXPECT_EQ(first.tokenAtShow, "token-of-the-click");
    EXPECT_TRUE(second.tokenAtShow.isEmpty());
    EXPECT_FALSE(qEnvironmentVariableIsSet(WindowActivation::tokenVariable));
}

} // namespace
} // namespace kestro
