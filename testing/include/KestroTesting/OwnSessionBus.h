#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "KestroTesting/DaemonProcess.h"
#include "KestroTesting/ScratchFolder.h"
#include "KestroTesting/TestPaths.h"

namespace kestro::testing {

// A session bus of a test's own. The suite's shared bus carries what every other test posts and lets only one of them
// own a name; a test that stands in for a desktop service, or expects exactly what arrives, runs on one of these.
class OwnSessionBus {
public:
    OwnSessionBus() {
        // The checkout's bus for tests, which starts no program of the machine, on a socket in a private folder.
        const auto configuration = std::filesystem::path(sourceDir()) / "testing" / "test-bus.conf";
        daemon_.emplace(std::vector<std::string>{"dbus-daemon", "--config-file=" + configuration.string(),
                                                 "--address=unix:dir=" + folder_.path().string(), "--nofork",
                                                 "--nopidfile", "--print-address=1"},
                        std::map<std::string, std::string>{}, "");
        // The daemon prints its address once it listens.
        address_ = daemon_->firstLine();
        if (address_.empty()) {
            throw std::runtime_error("dbus-daemon gave no bus (is the dbus-daemon program there?)");
        }
    }
    OwnSessionBus(const OwnSessionBus &) = delete;
    OwnSessionBus &operator=(const OwnSessionBus &) = delete;

    const std::string &address() const { return address_; }

    // The bus goes away, as when the session ends under a running program.
    void end() { daemon_.reset(); }

    // One bus for the rest of the test program, which DBUS_SESSION_BUS_ADDRESS names from the first call on, for code
    // that connects to "the session bus" (Qt and GDBus connect once per process). Call it before anything in the
    // program connects to a bus; CTest runs every case in a program of its own.
    static OwnSessionBus &forThisProgram() {
        static OwnSessionBus bus(true);
        return bus;
    }

private:
    explicit OwnSessionBus(bool isTheSessionBus) : OwnSessionBus() {
        if (isTheSessionBus) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        }
    }

    ScratchFolder folder_;
    std::optional<DaemonProcess> daemon_;
    std::string address_;
};

} // namespace kestro::testing
