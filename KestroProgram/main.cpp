#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <strings.h>

#include <QApplication>
#include <QTimer>
#include <xcb/xcb.h>

#include "App/Shell/AppDelegate.h"
#include "App/Shell/AppEnvironment.h"
#include "App/Shell/CommandLine.h"
#include "App/Shell/DebugSnapshotHooks.h"
#include "App/Shell/LaunchArguments.h"
#include "App/Shell/PrivateSessionBus.h"
#include "App/Shell/SingleInstance.h"
#include "App/Shell/TerminationSignals.h"
#include "KestroEngine/LibarchiveRuntime.h"

namespace {

bool isSet(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt aborts when it finds no display, so the program looks first. A chosen platform (offscreen, wayland) is taken
// as it is; an X display must answer.
bool hasDisplay() {
    if (isSet("QT_QPA_PLATFORM") || isSet("WAYLAND_DISPLAY")) {
        return true;
    }
    if (!isSet("DISPLAY")) {
        return false;
    }
    auto *connection = xcb_connect(nullptr, nullptr);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

// Links may carry a password, and /proc/<pid>/cmdline shows the arguments to every local user for as long as the
// process runs: each link is copied out and overwritten in place before anything else runs.
std::vector<std::string> takeArguments(int argc, char **argv) {
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        if (strncasecmp(argument.c_str(), "kestro:", 7) == 0) {
            explicit_bzero(argv[index], argument.size());
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

// Read before the application object is made: the X11 platform takes the startup id out of the environment.
std::optional<std::string> activationTokenFromEnvironment() {
    for (const char *name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        if (isSet(name)) {
            return std::string(std::getenv(name));
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv) {
    using namespace kestro;
    const auto arguments = takeArguments(argc, argv);
    // Standard output and error may be pipes whose readers have gone: a write then fails instead of ending us.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread: setlocale is not thread-safe, and libarchive converts entry names under this locale.
    LibarchiveRuntime::applyCharacterLocale();
    const auto commandLine = CommandLine::parse(arguments);
    switch (commandLine.action) {
    case CommandLine::Action::showHelp:
        std::cout << CommandLine::usage() << std::flush;
        return std::cout ? EXIT_SUCCESS : EXIT_FAILURE;
    case CommandLine::Action::showVersion:
        std::cout << CommandLine::version() << std::flush;
        return std::cout ? EXIT_SUCCESS : EXIT_FAILURE;
    case CommandLine::Action::unknownOption:
        std::cerr << "kestro: unknown option " << commandLine.unknownOption << "\n" << CommandLine::usage();
        return CommandLine::usageErrorStatus;
    case CommandLine::Action::unresolvablePath:
        std::cerr << "kestro: cannot resolve " << commandLine.launch.unresolved.front()
                  << ": the current folder no longer exists\n";
        return CommandLine::usageErrorStatus;
    case CommandLine::Action::run:
        break;
    }
    // Only a run checks libarchive, and logs that it did: the answers above print nothing but their text.
    LibarchiveRuntime::bootstrap();
    if (!hasDisplay()) {
        std::cerr << "kestro: no graphical display is available (DISPLAY and WAYLAND_DISPLAY name none that answers); "
                     "start it from a desktop session\n";
        return EXIT_FAILURE;
    }
    auto launch = commandLine.launch;
    launch.activationToken = activationTokenFromEnvironment();

    // A test-host or snapshot run stays off the user's session bus: it neither takes the program's name there nor
    // hands over to the user's program, and its configuration signals reach no one else.
    const bool privateRun = AppDelegate::isRunningTests() || isDebugSnapshotRequested();
    std::unique_ptr<PrivateSessionBus> privateBus;
    if (privateRun) {
        try {
            privateBus = PrivateSessionBus::start();
        } catch (const std::exception &error) {
            std::cerr << "kestro: " << error.what() << "\n";
            return EXIT_FAILURE;
        }
    }

    // Qt sees no argument: its own options are not the program's, and the links are already taken.
    int qtArgumentCount = 1;
    std::array<char *, 2> qtArguments{argv[0], nullptr};
    QApplication application(qtArgumentCount, qtArguments.data());
    QApplication::setApplicationName(QStringLiteral("kestro"));
    QApplication::setDesktopFileName(QStringLiteral("com.tavmir.kestro"));

    // Caught before the name is taken: a quit request may come as soon as the name is ours, before the delegate
    // runs, which then carries it out in order.
    AppDelegate *running = nullptr;
    TerminationSignals termination([&running] {
        if (running != nullptr) {
            running->environment().quit();
        }
    });
    SingleInstance instance;
    if (!privateRun && !instance.own()) {
        // A start that hands its request over has nothing to finish, so a quit request ends it at once.
        termination.endAtOnce();
        if (instance.handOver(launch)) {
            return EXIT_SUCCESS;
        }
        termination.deferToMainThread();
    }
    try {
        AppDelegate delegate(launch);
        delegate.takeRequestsFrom(instance);
        running = &delegate;
        QTimer::singleShot(0, &delegate, [&delegate] { delegate.launch(); });
        return QApplication::exec();
    } catch (const std::exception &error) {
        std::cerr << "kestro: " << error.what() << "\n";
        return EXIT_FAILURE;
    }
}
