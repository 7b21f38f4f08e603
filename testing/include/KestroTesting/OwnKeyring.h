#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "KestroTesting/DaemonProcess.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro::testing {

// An unlocked keyring daemon of a test's own on the given bus, its keyrings in a folder that goes with it.
class OwnKeyring {
public:
    explicit OwnKeyring(const std::string &busAddress) {
        std::map<std::string, std::string> variables{
            {"DBUS_SESSION_BUS_ADDRESS", busAddress},         {"HOME", folder_.path().string()},
            {"XDG_DATA_HOME", (folder_ / "data").string()},   {"XDG_CONFIG_HOME", (folder_ / "config").string()},
            {"XDG_CACHE_HOME", (folder_ / "cache").string()}, {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()}};
        for (const auto *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            std::filesystem::create_directory(variables[name]);
            std::filesystem::permissions(variables[name], std::filesystem::perms::owner_all);
        }
        // Its warnings would reach the machine's journal through the system log; the test session's module keeps
        // them on its standard error.
        if (const char *quietSyslog = std::getenv("KESTRO_QUIET_SYSLOG")) {
            variables["LD_PRELOAD"] = quietSyslog;
        }
        daemon_.emplace(
            std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
            variables, "kestro-test-keyring");
        // The daemon answers for secrets once it owns the service's name.
        const std::string wait = "DBUS_SESSION_BUS_ADDRESS='" + busAddress +
                                 "' gdbus wait --session --timeout 60 org.freedesktop.secrets >/dev/null 2>&1";
        if (std::system(wait.c_str()) != 0) {
            throw std::runtime_error("the keyring daemon never took its name on the bus");
        }
    }

private:
    ScratchFolder folder_;
    std::optional<DaemonProcess> daemon_;
};

} // namespace kestro::testing
