#include "App/Shell/PrivateSessionBus.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KestroSupport/UniqueFd.h"

namespace kestro {
namespace {

constexpr int addressDescriptor = 3;
constexpr int answerTimeoutMilliseconds = 10000;

// The standard session configuration would start the machine's services (a keyring daemon, a portal) for a call to
// their names, and they write to the system log. This one has no service folder: the bus starts nothing. The listen
// address is the one given on the command line.
constexpr std::string_view configuration =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Between fork and exec: the daemon ends with the program, prints its address on descriptor 3 and reads nothing.
[[noreturn]] void becomeDaemon(pid_t parent, int addressPipe, const std::string &configOption,
                               const std::string &listen) {
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) {
        ::_exit(127);
    }
    const bool placed = addressPipe == addressDescriptor ? ::fcntl(addressPipe, F_SETFD, 0) == 0
                                                         : ::dup2(addressPipe, addressDescriptor) >= 0;
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (!placed || nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0) {
        ::_exit(127);
    }
    ::execlp("dbus-daemon", "dbus-daemon", configOption.c_str(), "--nofork", "--nopidfile", "--print-address=3",
             listen.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
}

// The first line the daemon prints; empty when it ends or stays silent.
std::string readAddress(int pipe) {
    std::string text;
    std::array<char, 256> buffer{};
    pollfd waiting{.fd = pipe, .events = POLLIN, .revents = 0};
    while (text.find('\n') == std::string::npos) {
        const int ready = ::poll(&waiting, 1, answerTimeoutMilliseconds);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return {};
        }
        const auto got = ::read(pipe, buffer.data(), buffer.size());
        if (got <= 0) {
            return {};
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return text.substr(0, text.find('\n'));
}

} // namespace

std::unique_ptr<PrivateSessionBus> PrivateSessionBus::start() {
    std::error_code error;
    auto folder = (std::filesystem::temp_directory_path(error) / "kestro-bus-XXXXXX").string();
    // mkdtemp makes the folder for this user only, under a name nobody could have prepared.
    if (error || ::mkdtemp(folder.data()) == nullptr) {
        throw std::runtime_error("no private folder for a session bus of its own could be made");
    }
    const std::string configFile = folder + "/bus.conf";
    if (!(std::ofstream(configFile) << configuration)) {
        std::filesystem::remove_all(folder, error);
        throw std::runtime_error("no configuration for a session bus of its own could be written");
    }
    const std::string configOption = "--config-file=" + configFile;
    const std::string listen = "--address=unix:dir=" + folder;
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        std::filesystem::remove_all(folder, error);
        throw std::runtime_error("no pipe for the session bus's address could be made");
    }
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    const pid_t parent = ::getpid();
    const pid_t daemon = ::fork();
    if (daemon == 0) {
        becomeDaemon(parent, writeEnd.get(), configOption, listen);
    }
    if (daemon < 0) {
        std::filesystem::remove_all(folder, error);
        throw std::runtime_error("no process for a session bus of its own could be started");
    }
    writeEnd.reset();
    std::unique_ptr<PrivateSessionBus> bus(new PrivateSessionBus(daemon, folder));
    bus->address_ = readAddress(readEnd.get());
    if (bus->address_.empty()) {
        throw std::runtime_error("dbus-daemon gave no session bus of its own (is the dbus-daemon program there?)");
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address_.c_str(), 1);
    // A bus-activated parent's variables would lead back to the user's bus.
    ::unsetenv("DBUS_STARTER_ADDRESS");
    ::unsetenv("DBUS_STARTER_BUS_TYPE");
    return bus;
}

PrivateSessionBus::~PrivateSessionBus() {
    // Our own unreaped child: the pid cannot have been given to another process.
    ::kill(daemon_, SIGTERM);
    while (::waitpid(daemon_, nullptr, 0) < 0 && errno == EINTR) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

} // namespace kestro
