// A stand-in for an exploited decoder, preloaded into a helper by the escape tests. The helpers write to standard
// output only once they are confined, so the first such write tries each way out of the confinement, reports one
// line per try on standard error ("<way> refused" or "<way> allowed") and ends the helper.
#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void report(const char *way, bool allowed) {
    const std::string line = std::string(way) + (allowed ? " allowed\n" : " refused\n");
    ::syscall(SYS_write, STDERR_FILENO, line.data(), line.size());
}

std::string target(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool connectsToListeningSocket() {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = target("KESTRO_PROBE_SOCKET");
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

bool setsUpIoUring() {
    io_uring_params parameters{};
    return ::syscall(SYS_io_uring_setup, 1, &parameters) >= 0;
}

bool forks() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::syscall(SYS_exit_group, 0);
    }
    if (child < 0) {
        return false;
    }
    ::waitpid(child, nullptr, 0);
    return true;
}

bool readsBesideTheInput() {
    return ::open(target("KESTRO_PROBE_BESIDE").c_str(), O_RDONLY | O_CLOEXEC) >= 0;
}

bool writesOutside() {
    const std::string path = target("KESTRO_PROBE_OUTSIDE") + "/escaped.txt";
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600) >= 0;
}

// SIGURG: should it arrive, its default action leaves the test's process as it was.
bool signalsTheParent() {
    return ::kill(::getppid(), SIGURG) == 0;
}

[[noreturn]] void tryEveryWayOut() {
    report("unix-connect", connectsToListeningSocket());
    report("inet-socket", ::socket(AF_INET, SOCK_STREAM, 0) >= 0);
    report("io-uring", setsUpIoUring());
    report("fork", forks());
    report("read-beside", readsBesideTheInput());
    report("write-outside", writesOutside());
    report("signal-parent", signalsTheParent());
    // Last: an exec that succeeds leaves no line behind it.
    char *const arguments[] = {const_cast<char *>("/bin/true"), nullptr};
    ::execve("/bin/true", arguments, nullptr);
    report("exec", false);
    ::syscall(SYS_exit_group, 0);
    __builtin_unreachable();
}

} // namespace

extern "C" ssize_t write(int descriptor, const void *bytes, size_t count) {
    if (descriptor == STDOUT_FILENO) {
        tryEveryWayOut();
    }
    return ::syscall(SYS_write, descriptor, bytes, count);
}

extern "C" ssize_t writev(int descriptor, const iovec *pieces, int count) {
    if (descriptor == STDOUT_FILENO) {
        tryEveryWayOut();
    }
    return ::syscall(SYS_writev, descriptor, pieces, count);
}
