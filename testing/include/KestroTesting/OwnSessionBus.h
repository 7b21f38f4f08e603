#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "KestroTesting/DaemonProcess.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro::testing {

// A session bus of a test's own. The suite's shared bus carries what every other test posts and lets only one of them
// own a name; a test that stands in for a desktop service, or expects exactly what arrives, runs on one of these. The
// daemon starts no program of the machine for a call to a missing name.
class OwnSessionBus {
public:
    OwnSessionBus() {
        folder_.write("bus.conf", "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig>\n"
                                  "  <type>session</type>\n"
                                  "  <listen>unix:dir=" +
                                      folder_.path().string() +
                                      "</listen>\n"
                                      "  <auth>EXTERNAL</auth>\n"
                                      "  <policy context=\"default\">\n"
                                      "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                      "    <allow eavesdrop=\"true\"/>\n"
                                      "    <allow own=\"*\"/>\n"
                                      "  </policy>\n"
                                      "</busconfig>\n");
        daemon_.emplace(std::vector<std::string>{"dbus-daemon", "--config-file=" + (folder_ / "bus.conf").string(),
                                                 "--nofork", "--nopidfile", "--print-address=1"},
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
