/*
 * Takes the program from its start to its windows and feeds it files, links and later starts. The
 * constructor picks a container, locks it and builds the environment; `launch` then runs the two
 * launch stages, opens the URLs of this start and replays the requests that arrived meanwhile.
 * URLs meet in `open`, which sends links to the command router, archives to browser windows and
 * other files to compression. The Settings, Task Center and onboarding windows are made when first
 * shown and kept until the destructor, which takes them down before the environment they refer to.
 */
#include "App/Shell/AppDelegate.h"
#include "Features/Extract/ExtractSheet.h"

#include <stdexcept>
#include <utility>

#include <QFileDialog>
#include <QGuiApplication>
#include <QSettings>
#include <QWindow>

#include "App/Commands/EnvironmentCommands.h"
#include "App/Dock/DockPresence.h"
#include "App/Inbox/RequestInbox.h"
#include "App/Shell/AppEnvironment.h"
#include "App/Shell/AppMenus.h"
#include "App/Shell/ContainerLock.h"
#include "App/Shell/DebugSnapshotHooks.h"
#include "App/Shell/DeepLinkDescription.h"
#include "App/Shell/ShellSettingsServices.h"
#include "App/Shell/ShellTaskActions.h"
#include "App/Shell/SingleInstance.h"
#include "App/Shell/WindowActivation.h"
#include "App/Snapshots/DebugSnapshots.h"
#include "App/Update/UpdateService.h"
#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Browser/ArchiveDocumentController.h"
#include "Features/Browser/BrowserJobs.h"
#include "Features/Permissions/FinderExtensionStatus.h"
#include "Features/Permissions/FinderOnboardingWindow.h"
#include "Features/Permissions/PermissionsSettingsView.h"
#include "Features/Settings/AboutInfo.h"
#include "Features/Settings/SettingsContext.h"
#include "Features/Settings/SettingsRootView.h"
#include "Features/Settings/SettingsWindowController.h"
#include "Features/Tasks/TaskCenterModel.h"
#include "Features/Tasks/TaskCenterView.h"
#include "Features/Tasks/TaskCenterWindow.h"
#include "KestroCore/ArchiveFileName.h"
#include "KestroCore/IPCContracts.h"
#include "KestroCore/L10n.h"
#include "KestroSupport/AppGroup.h"
#include "KestroSupport/InMemoryCredentialStore.h"
#include "KestroSupport/InMemoryNotifications.h"
#include "KestroSupport/Log.h"
#include "Services/Jobs/CPUMonitorPresenter.h"
#include "Services/Stores/FinderConfigStore.h"
#include "Services/Stores/IgnoreRuleStore.h"
#include "Services/Stores/PasswordVaultStore.h"
#include "Services/Stores/SettingsStore.h"
#include "Shared/Components/WindowForward.h"
#include "Shared/DesignSystem/Appearance.h"

namespace kestro {
namespace {

bool isOurScheme(const Url &url) {
    // Compared with case: "KESTRO:" is someone else's link.
    const auto prefix = std::string(IPCContracts::urlScheme) + ":";
    // The colon belongs to the prefix, so a longer scheme that merely begins with ours does not
    // match.
    return url.absoluteString().starts_with(prefix);
}

} // namespace

// Only the variable's presence counts: set to "0" or to nothing, it still makes a test host.
bool AppDelegate::isRunningTests() {
    return qEnvironmentVariableIsSet(testHostVariable);
}

// If anything here throws, the destructor below does not run; the members built so far are
// released by their own destructors, in reverse order of declaration.
AppDelegate::AppDelegate(LaunchArguments launch, QObject *parent)
    : QObject(parent), launch_(std::move(launch)), dockPresence_(std::make_unique<DockPresence>()),
      activation_(std::make_unique<WindowActivation>()) {
    const bool testHost = isRunningTests();
    if (testHost || isDebugSnapshotRequested()) {
        privateContainer_ = PrivateContainer::make();
        if (!privateContainer_) {
            // Such a run must never fall back to the user's own container or to a shared folder.
            throw std::runtime_error("no private temporary folder could be made");
        }
        AppEnvironment::Services services;
        // A run that is both a test host and a snapshot run counts as a test host.
        services.mode = testHost ? AppEnvironment::Mode::testHost : AppEnvironment::Mode::snapshot;
        services.credentials = std::make_shared<InMemoryCredentialStore>();
        // Such a run announces nothing on a bus: the user's program and file-manager module would take its
        // configuration changes and request posts for their own.
        services.notifications = std::make_unique<InMemoryNotifications>();
        if (!testHost) {
            services.featuredApps = DebugSnapshots::sampleFeaturedApps();
        }
        // The lock comes first: the environment's stores work in the container as soon as they are
        // constructed.
        containerLock_ = std::make_unique<ContainerLock>(privateContainer_->url());
        environment_ = std::make_unique<AppEnvironment>(privateContainer_->url(), std::move(services));
    } else {
        const auto container = AppGroup::containerURL();
        containerLock_ = std::make_unique<ContainerLock>(container);
        environment_ = std::make_unique<AppEnvironment>(container);
    }
    // Deleted together with the environment, which is why the callbacks below hold it in a
    // QPointer instead of copying this pointer.
    commands_ = new EnvironmentCommands(*environment_);
}

// Users go before what they use. The menus were built from the documents and commands, the Task
// Center window from its model, the model from its actions, and the Settings window from its
// services. The window frames outlast the windows that were given them. The lock and then the
// private container follow through the order of the members.
AppDelegate::~AppDelegate() {
    activation_.reset();
    menus_.reset();
    dockPresence_.reset();
    taskCenterWindow_.reset();
    taskCenterModel_.reset();
    taskActions_.reset();
    onboardingWindow_.reset();
    settingsWindow_.reset();
    settingsServices_.reset();
    documents_.reset();
    windowFrames_.reset();
    environment_.reset();
}

// The first stage must install the archive opener, since `launch` passes on its URLs after it.
// Closing the last window must not end the process, which goes on serving later starts and the
// extension.
void AppDelegate::applicationWillFinishLaunching() {
    // Archives handed over at launch arrive after this step, through `open`.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    dockPresence_->start();
    openArchivesInWindows();
}

// Runs in three depths: a test host stops after the activation handler, a snapshot run after its
// snapshots, and a normal start goes on to hooks, menus, queued requests and a first window.
void AppDelegate::applicationDidFinishLaunching() {
    // Connected before the early returns, so activation is handled in a test host as well. `this`
    // as context ends the connection with the delegate.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            applicationDidBecomeActive();
        }
    });
    if (isRunningTests()) {
        return;
    }
    // True ends the launch here: no update checks, window hooks, menus or first window follow.
    if (runDebugSnapshotsIfRequested(*environment_)) {
        return;
    }
    // Before the first window, so that it comes up in the chosen appearance.
    applyAppearance();
    environment_->sweepStaleStaging();
    const auto &settings = environment_->settings().settings();
    environment_->updateService().start(settings.automaticUpdateChecks, settings.automaticUpdateInstall);
    // The environment stores these hooks, so they watch the delegate instead of trusting it to
    // exist.
    QPointer<AppDelegate> self(this);
    environment_->setShowSettings([self] {
        if (self) {
            self->showSettings();
        }
    });
    environment_->setShowFinderOnboarding([self] {
        if (self) {
            self->showFinderOnboarding();
        }
    });
    environment_->setShowTaskCenter([self](const std::vector<Uuid> &jobs) {
        if (self) {
            self->showTaskCenter(jobs);
        }
    });
    // Needs the document controller made in the first stage, and must come before the first
    // window: showSettings and showTaskCenter add a menu bar only if the menus exist when the
    // window is created.
    menus_ = std::make_unique<AppMenus>(*this, commands_->commands(), *documents_, environment_->container());
    drainRequests();
    // Onboarding is due until its flag is stored or the extension is enabled, whatever this start
    // was asked. Settings opens only for a plain start, and not beside onboarding: a start with
    // files and the flag stored opens neither.
    if (!environment_->settings().settings().finderOnboardingShown && !environment_->extensionStatus().isEnabled()) {
        showFinderOnboarding();
    } else if (launch_.isPlainLaunch()) {
        showSettings();
    }
    Log::app().info("Launched (direct, build " + AboutInfo::buildNumber() + ")");
}

void AppDelegate::launch() {
    applicationWillFinishLaunching();
    applicationDidFinishLaunching();
    if (!launch_.urls.empty()) {
        open(launch_.urls);
    }
    // Set before the replay; otherwise applicationDidReceive would put each request back into the
    // queue.
    launched_ = true;
    // The queue is moved out first, so the loop walks a list that nothing called from it can
    // change.
    for (const auto &waiting : std::exchange(waitingRequests_, {})) {
        applicationDidReceive(waiting);
    }
}

// Creates the controller and connects it both ways: it gets a route to the compress command, while
// the environment and the commands get routes to it.
void AppDelegate::openArchivesInWindows() {
    // Files other than archives dropped on an archive window are offered for compression, on that window.
    BrowserDesktop desktop;
    // The captured pointer lives in the lambda, not in the coroutine frame, so it is read only
    // before the first suspension. The files and the window are parameters, which the frame keeps.
    desktop.compress = [commands = QPointer<EnvironmentCommands>(commands_)](
                           std::vector<Url> files, QPointer<QWidget> window) -> QCoro::Task<> {
        if (!commands) {
            co_return;
        }
        auto run = commands->commands().compress(std::move(files), AppCommands::CompressMode::sheet(), std::nullopt,
                                                 std::nullopt, window);
        co_await run;
    };
    documents_ = std::make_unique<ArchiveDocumentController>(
        BrowserJobs::through(environment_->jobs(), environment_->settings(), &ExtractSheet::present),
        std::move(desktop), windowFrames());
    // Replaces the opener that the environment was built with. The pointer is tested for each
    // archive, so a controller that goes away midway ends the opening of the rest.
    environment_->setOpenArchives(
        [documents = QPointer<ArchiveDocumentController>(documents_.get())](const std::vector<Url> &archives) {
            for (const auto &archive : archives) {
                if (documents) {
                    documents->open(archive);
                }
            }
        });
    // Commands over an archive open in a window take the window's listing while it is current.
    commands_->commands().hooks.windowListing = [documents = QPointer<ArchiveDocumentController>(documents_.get())](
                                                    const Url &archive) -> std::optional<JobCoordinator::Listing> {
        return documents ? documents->currentListing(archive) : std::nullopt;
    };
}

// One settings object shared by the windows and the document controller, made at first use. Lying
// in the container, it gives a test host or snapshot run frames of its own. Callers are handed a
// reference, so it must outlive them.
QSettings &AppDelegate::windowFrames() {
    if (!windowFrames_) {
        windowFrames_ = std::make_unique<QSettings>(
            QString::fromStdString(environment_->container().appendingPathComponent("windows.ini").path()),
            QSettings::IniFormat);
    }
    return *windowFrames_;
}

// Both can have changed while another program was in front: the user may have switched the
// extension on or off, and the extension may have queued requests.
void AppDelegate::applicationDidBecomeActive() {
    environment_->extensionStatus().refresh();
    drainRequests();
}

void AppDelegate::drainRequests() {
    if (auto *inbox = environment_->requestInbox()) {
        inbox->drain();
    }
}

void AppDelegate::applicationDidReceive(const LaunchArguments &launch) {
    if (!launched_) {
        // Windows made before launching would lack the menu bar, and archives would miss their opener.
        waitingRequests_.push_back(launch);
        return;
    }
    // Must come before anything opens below, because the token goes to the first window shown
    // after it. A background request without a token leaves the activation alone.
    if (launch.activationToken || !launch.background) {
        activation_->expect(launch.activationToken);
    }
    // A background start without URLs does nothing visible.
    if (launch.urls.empty()) {
        // Opening the running program again: the window in front comes forward, or a window opens when none is
        // shown.
        if (!launch.background) {
            if (QWidget *front = activation_->frontWindow()) {
                activation_->bringForward(*front);
            } else {
                showSettings();
            }
        }
        return;
    }
    open(launch.urls);
}

void AppDelegate::takeRequestsFrom(SingleInstance &instance) {
    connect(&instance, &SingleInstance::requested, this,
            [this](const LaunchArguments &request) { applicationDidReceive(request); });
}

// Sorts the URLs before opening. A link of our scheme is handled at once, ahead of files that
// stand before it in the list; files are gathered into two groups; a URL that is neither, such as
// a web address, is dropped.
void AppDelegate::open(const std::vector<Url> &urls) {
    std::vector<Url> archives;
    std::vector<Url> otherFiles;
    for (const auto &url : urls) {
        if (isOurScheme(url)) {
            handle(url);
        } else if (url.isFileUrl()) {
            (opensAsArchive(url.lastPathComponent()) ? archives : otherFiles).push_back(url);
        }
    }
    // One call for the whole group, through the hook that openArchivesInWindows has set. An empty
    // group makes no call.
    if (!archives.empty()) {
        environment_->openArchives()(archives);
    }
    if (!otherFiles.empty()) {
        offerCompression(otherFiles);
    }
}

void AppDelegate::handle(const Url &url) {
    if (!isOurScheme(url)) {
        return;
    }
    // A link that cannot be parsed still gives the user something to act on: the open dialog.
    try {
        const auto link = DeepLink::parse(url);
        // At most 40 bytes of the description reach the log; a shorter one is taken whole.
        Log::ipc().info("Deep link: " + describe(link).substr(0, 40));
        routeLink(link);
    } catch (const DeepLink::ParseError &error) {
        Log::ipc().warning("Unhandled deep link (" + describe(error) + ")");
        showOpenPanel();
    }
}

void AppDelegate::routeLink(const DeepLink &link) {
    commands_->commands().route(link);
}

void AppDelegate::offerCompression(const std::vector<Url> &files) {
    // Not awaited: `open` returns while the sheet is still up. The files are copied because the
    // caller's list may be gone by then, and the empty last argument means that no window is named
    // for the sheet.
    spawnOnMain([commands = QPointer<EnvironmentCommands>(commands_), files]() -> QCoro::Task<> {
        if (!commands) {
            co_return;
        }
        auto run =
            commands->commands().compress(files, AppCommands::CompressMode::sheet(), std::nullopt, std::nullopt, {});
        co_await run;
    });
}

void AppDelegate::showOpenPanel() {
    auto *panel = new QFileDialog(nullptr, QString::fromStdString(L10n::string("term.openInKestro")));
    commands_->commands().holdOpenWhileShown(*panel);
    // The dialog has no parent to delete it, and this method returns while it is still shown, so
    // it deletes itself on closing.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFiles);
    QPointer<AppDelegate> self(this);
    connect(panel, &QFileDialog::filesSelected, this, [self](const QStringList &files) {
        if (!self) {
            return;
        }
        std::vector<Url> urls;
        for (const auto &file : files) {
            urls.push_back(Url::fileUrl(file.toStdString()));
        }
        // Back through `open`, so a choice of archives and other files is split in the same way as
        // one handed over at launch.
        self->open(urls);
    });
    // Shows the dialog and returns at once; the choice arrives through filesSelected.
    panel->open();
}

void AppDelegate::applyAppearance() {
    Appearance::shared().setMode(environment_->settings().settings().appearance);
}

void AppDelegate::showSettings(std::optional<SettingsPage> page) {
    if (!settingsWindow_) {
        // Made before the window, whose context keeps a reference to it.
        settingsServices_ = std::make_unique<ShellSettingsServices>(*environment_, [this] { showFinderOnboarding(); });
        settingsWindow_ = std::make_unique<SettingsWindowController>(
            SettingsContext{
                .settings = environment_->settings(),
                .vault = environment_->vault(),
                .ignoreRules = environment_->ignoreRules(),
                .finderConfig = environment_->finderConfig(),
                .fileAccess = environment_->fileAccess(),
                .services = *settingsServices_,
                .permissionsPage =
                    [environment = environment_.get()] {
                        // A plain pointer is enough: the destructor takes the Settings window down
                        // before the environment.
                        return new PermissionsSettingsView(environment->extensionStatus(), environment->permissions());
                    },
                .featuredApps = environment_->featuredApps(),
                .featuredAppsPolicy = environment_->featuredAppsPolicy(),
            },
            &windowFrames());
        // There are no menus in a test host, where the window stays without a bar. The bar is
        // added once, on creation.
        if (menus_) {
            menus_->addMenuBar(settingsWindow_->window());
        }
    }
    // Chosen before showing, so the window does not appear on another page first.
    if (page) {
        settingsWindow_->select(*page);
    }
    settingsWindow_->showWindow();
}

void AppDelegate::showTaskCenter(const std::vector<Uuid> &jobs) {
    if (!taskCenterWindow_) {
        // The actions serve the model and the model serves the window, hence this order here and
        // the reverse in the destructor.
        taskActions_ = std::make_unique<ShellTaskActions>(*environment_);
        taskCenterModel_ = std::make_unique<TaskCenterModel>(environment_->tasks(), *taskActions_);
        taskCenterWindow_ =
            std::make_unique<TaskCenterWindow>(*taskCenterModel_, &environment_->cpuMonitor(), windowFrames());
        if (menus_) {
            menus_->addMenuBar(*taskCenterWindow_);
        }
    }
    // Without jobs, the selection from an earlier visit stays as it is.
    if (!jobs.empty()) {
        taskCenterWindow_->view()->showRecords(jobs);
    }
    taskCenterWindow_->showWindow();
}

void AppDelegate::showFinderOnboarding() {
    if (!onboardingWindow_) {
        QPointer<AppDelegate> self(this);
        onboardingWindow_ = std::make_unique<FinderOnboardingWindow>(
            environment_->extensionStatus(), environment_->permissions(), [self] {
                if (self) {
                    // Storing the flag is what stops applicationDidFinishLaunching from bringing
                    // onboarding up at the next start.
                    editSettings(self->environment_->settings(),
                                 [](AppSettings &settings) { settings.finderOnboardingShown = true; });
                }
            });
    }
    WindowForward::bringForward(*onboardingWindow_);
}

} // namespace kestro
