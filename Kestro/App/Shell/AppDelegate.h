#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QObject>

#include "App/Shell/LaunchArguments.h"
#include "App/Shell/PrivateContainer.h"
#include "Features/Settings/SettingsPage.h"
#include "KestroCore/DeepLink.h"
#include "KestroSupport/Uuid.h"

class QSettings;

namespace kestro {

class AppEnvironment;
class AppMenus;
class ContainerLock;
class ArchiveDocumentController;
class DockPresence;
class EnvironmentCommands;
class FinderOnboardingWindow;
class SettingsWindowController;
class ShellSettingsServices;
class ShellTaskActions;
class SingleInstance;
class TaskCenterModel;
class TaskCenterWindow;
class WindowActivation;

// The program's application object: chooses the container, owns the environment and the three single windows
// (Settings, Task Center, file-manager onboarding) for the whole run, decides what the user sees at launch and
// takes the files and links that the program is opened with. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // The variable that makes the program a test host: a private container, secrets in memory, no launch steps.
    static constexpr const char *testHostVariable = "KESTRO_TEST_HOST";
    static bool isRunningTests();

    // Builds the environment for the mode this process runs in; `launch` is what this start was asked. Throws
    // std::runtime_error when a test-host run gets no private folder, and ContainerLock::Unavailable when another
    // program works on the container.
    explicit AppDelegate(LaunchArguments launch, QObject *parent = nullptr);
    // Windows first, then the environment, then a private container with everything in it.
    ~AppDelegate() override;

    AppEnvironment &environment() const { return *environment_; }

    // The launch steps, then the URLs this start was given, then what later starts asked meanwhile.
    void launch();

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    // What a later start of the program forwarded: its URLs, or for a plain start a window; the first window shown
    // for it takes its activation token. Before `launch` it waits, in order of arrival.
    void applicationDidReceive(const LaunchArguments &launch);
    // Later starts of the program reach `applicationDidReceive` through the instance that owns the program's name.
    void takeRequestsFrom(SingleInstance &instance);
    // Links of our scheme are routed one by one; file archives go to the archive opener together, other files are
    // offered for compression.
    void open(const std::vector<Url> &urls);

    void showSettings(std::optional<SettingsPage> page = std::nullopt);
    // With jobs, their rows are selected and scrolled to.
    void showTaskCenter(const std::vector<Uuid> &jobs = {});
    void showFinderOnboarding();
    // The open dialog; archives chosen there open in windows, other files are offered for compression.
    void showOpenPanel();

    // Where every parsed link goes.
    void routeLink(const DeepLink &link);

    SettingsWindowController *settingsWindow() const { return settingsWindow_.get(); }
    TaskCenterWindow *taskCenterWindow() const { return taskCenterWindow_.get(); }
    FinderOnboardingWindow *onboardingWindow() const { return onboardingWindow_.get(); }
    // None before launching has finished, and in a test host.
    AppMenus *menus() const { return menus_.get(); }
    // Every archive the program opens goes through it; none before launching.
    ArchiveDocumentController *documents() const { return documents_.get(); }
    // How the windows of later starts' requests come to the front.
    WindowActivation &windowActivation() const { return *activation_; }

private:
    // Requests the extension queued meanwhile; none while no request handler is set.
    void drainRequests();
    // Archives handed to the program open in browser windows from here on.
    void openArchivesInWindows();
    // The window frames and table columns, kept in the container.
    QSettings &windowFrames();
    void handle(const Url &url);
    void offerCompression(const std::vector<Url> &files);
    void applyAppearance();

    LaunchArguments launch_;
    bool launched_ = false;
    std::vector<LaunchArguments> waitingRequests_;
    std::unique_ptr<PrivateContainer> privateContainer_;
    // Taken before the environment reads anything in the container, let go after it has written its last.
    std::unique_ptr<ContainerLock> containerLock_;
    std::unique_ptr<AppEnvironment> environment_;
    // The program's commands; a child of the environment.
    EnvironmentCommands *commands_ = nullptr;
    std::unique_ptr<QSettings> windowFrames_;
    std::unique_ptr<ShellSettingsServices> settingsServices_;
    std::unique_ptr<SettingsWindowController> settingsWindow_;
    std::unique_ptr<FinderOnboardingWindow> onboardingWindow_;
    std::unique_ptr<ShellTaskActions> taskActions_;
    std::unique_ptr<TaskCenterModel> taskCenterModel_;
    std::unique_ptr<TaskCenterWindow> taskCenterWindow_;
    std::unique_ptr<DockPresence> dockPresence_;
    std::unique_ptr<ArchiveDocumentController> documents_;
    std::unique_ptr<AppMenus> menus_;
    std::unique_ptr<WindowActivation> activation_;
};

} // namespace kestro
