#include "KestroFinderExtension/ProcessProgramLauncher.h"

#include <array>
#include <cstdlib>
#include <map>
#include <string>

#include <unistd.h>

#include "KestroSupport/ProcessRunner.h"

namespace kestro {

namespace {

// setsid(1) with --fork starts the program in a new session and returns at once, so the caller never waits for
// the program and the program never ends with the file manager.
const std::filesystem::path sessionStarter = "/usr/bin/setsid";

// What a desktop program needs to reach the display, the session bus and the same container folder.
std::map<std::string, std::string> desktopEnvironment() {
    static constexpr std::array names{
        "DISPLAY",         "WAYLAND_DISPLAY",     "XAUTHORITY",       "XDG_RUNTIME_DIR", "XDG_DATA_HOME",
        "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"};
    std::map<std::string, std::string> environment;
    for (const char *name : names) {
        if (const char *value = std::getenv(name)) {
            environment.emplace(name, value);
        }
    }
    return environment;
}

} // namespace

ProcessProgramLauncher::ProcessProgramLauncher(std::filesystem::path program) : program_(std::move(program)) {}

std::error_code ProcessProgramLauncher::open(const Url &link) {
    // Checked here because the session starter reports success as soon as it has forked.
    std::error_code error;
    if (program_.empty() || !std::filesystem::is_regular_file(program_, error) ||
        ::access(program_.c_str(), X_OK) != 0) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    try {
        const auto output = ProcessRunner::run(sessionStarter, {"--fork", program_.string(), link.absoluteString()},
                                               "/", std::chrono::seconds(10), desktopEnvironment(), std::nullopt, 4096);
        if (!output.isSuccess()) {
            return std::make_error_code(std::errc::io_error);
        }
    } catch (const std::system_error &failure) {
        return failure.code();
    }
    return {};
}

} // namespace kestro
