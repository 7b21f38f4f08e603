#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <xcb/xcb.h>

#include "KestroEngine/LibarchiveRuntime.h"
#include "Shell/AppDelegate.h"
#include "Shell/AppEnvironment.h"
#include "Shell/DebugSnapshotHooks.h"
#include "Shell/LaunchArguments.h"
#include "Shell/SingleInstance.h"
#include "Shell/TerminationSignals.h"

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

QStringList toQStringList(const std::vector<std::string> &texts) {
    QStringList list;
    for (const auto &text : texts) {
        list << QString::fromStdString(text);
    }
    return list;
}

std::vector<std::string> toStrings(const QStringList &list) {
    std::vector<std::string> texts;
    for (const auto &text : list) {
        texts.push_back(text.toStdString());
    }
    return texts;
}

} // namespace

int main(int argc, char **argv) {
    using namespace kestro;
    // Before any thread: setlocale is not thread-safe, and libarchive converts entry names under this locale.
    LibarchiveRuntime::applyCharacterLocale();
    LibarchiveRuntime::bootstrap();
    if (!hasDisplay()) {
        std::cerr << "kestro: no graphical display is available (DISPLAY and WAYLAND_DISPLAY name none that answers); "
                     "start it from a desktop session\n";
        return EXIT_FAILURE;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestro"));
    QApplication::setDesktopFileName(QStringLiteral("com.tavmir.kestro"));
    const auto launch = LaunchArguments::parse(toStrings(QApplication::arguments().mid(1)));

    // Installed first, so that a quit request that comes while the program starts is carried out once it runs.
    AppDelegate *running = nullptr;
    TerminationSignals termination([&running] {
        if (running != nullptr) {
            running->environment().quit();
        }
    });
    SingleInstance instance;
    // A snapshot run renders on its own even while the program runs: handing over to it would render nothing.
    if (!isDebugSnapshotRequested() &&
        instance.claim(toQStringList(launch.forwarded())) == SingleInstance::Role::forwarded) {
        return EXIT_SUCCESS;
    }
    try {
        AppDelegate delegate(launch);
        QObject::connect(&instance, &SingleInstance::argumentsReceived, &delegate,
                         [&delegate](const QStringList &arguments) {
                             delegate.applicationDidReceive(LaunchArguments::parse(toStrings(arguments)));
                         });
        running = &delegate;
        QTimer::singleShot(0, &delegate, [&delegate] { delegate.launch(); });
        return QApplication::exec();
    } catch (const std::exception &error) {
        std::cerr << "kestro: " << error.what() << "\n";
        return EXIT_FAILURE;
    }
}
