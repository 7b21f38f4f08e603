#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace kestro {

// A session bus of the program's own for test-host and snapshot runs, so that such a run never reaches the user's
// bus (neither the program's name there nor the configuration signals) and starts no service of the machine: a
// dbus-daemon with no service folder, on an address in a private folder, ended with this object, or with the program
// should it die first.
class PrivateSessionBus {
public:
    // Starts the daemon and points DBUS_SESSION_BUS_ADDRESS at it. Call before any thread starts and before
    // anything connects to a bus. Throws std::runtime_error, saying why, when no daemon answers.
    static std::unique_ptr<PrivateSessionBus> start();

    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;
    ~PrivateSessionBus();

    const std::string &address() const { return address_; }

private:
    PrivateSessionBus(pid_t daemon, std::filesystem::path folder) : daemon_(daemon), folder_(std::move(folder)) {}

    pid_t daemon_;
    std::filesystem::path folder_;
    std::string address_;
};

} // namespace kestro
