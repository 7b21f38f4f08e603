#include "MeasuredRun.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kestro::bench {

namespace {

// The spawn's file actions and attributes, released on every way out.
class SpawnSetup {
public:
    explicit SpawnSetup(const CommandLine &command) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, command.standardOutput.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, command.standardError.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions_, command.workingDirectory.c_str());
        // The driver blocks its cancel signals; the tools it starts must not inherit that.
        posix_spawnattr_init(&attributes_);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;

    const posix_spawn_file_actions_t *actions() const { return &actions_; }
    const posix_spawnattr_t *attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

using Clock = std::chrono::steady_clock;

Measurement reap(pid_t pid, Clock::time_point started) {
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const auto ended = Clock::now();

    Measurement measurement;
    measurement.seconds = std::chrono::duration<double>(ended - started).count();
    measurement.peakBytes = static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
    measurement.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return measurement;
}

bool holdsOneThread() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return std::distance(begin(tasks), end(tasks)) == 1;
}

bool redirect(int descriptor, const std::filesystem::path &file, int flags) {
    const int opened = ::open(file.c_str(), flags, 0644);
    if (opened < 0 || opened == descriptor) {
        return opened >= 0;
    }
    const bool moved = ::dup2(opened, descriptor) == descriptor;
    ::close(opened);
    return moved;
}

// One byte over a socket pair: the child says it is ready, the parent says go.
bool sendByte(int socket) {
    const char byte = 1;
    ssize_t sent = 0;
    do {
        sent = ::write(socket, &byte, 1);
    } while (sent < 0 && errno == EINTR);
    return sent == 1;
}

bool awaitByte(int socket) {
    char byte = 0;
    ssize_t got = 0;
    do {
        got = ::read(socket, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1;
}

// In the child: the command's standard streams and folder, then, once the parent says go, `body`, then out
// without this process's own ending (the program that runs a job does not end with it).
[[noreturn]] void runAsChild(const CommandLine &command, const std::function<int()> &body, int parent) {
    const int writing = O_WRONLY | O_CREAT | O_TRUNC;
    if (!redirect(STDIN_FILENO, "/dev/null", O_RDONLY) || !redirect(STDOUT_FILENO, command.standardOutput, writing) ||
        !redirect(STDERR_FILENO, command.standardError, writing) || ::chdir(command.workingDirectory.c_str()) != 0 ||
        !sendByte(parent) || !awaitByte(parent)) {
        ::_exit(127);
    }
    ::close(parent);
    int status = 70;
    try {
        status = body();
    } catch (const std::exception &error) {
        std::cerr << error.what() << '\n';
    }
    std::cout.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace

Measurement runMeasuredInFork(const CommandLine &command, const std::function<int()> &body) {
    if (!holdsOneThread()) {
        throw std::logic_error("a fork of a process with other threads may find their locks held");
    }
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        return Measurement{.seconds = 0, .peakBytes = 0, .exitStatus = 127};
    }
    // Buffered output would be written twice, once by each process.
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(sockets[0]);
        runAsChild(command, body, sockets[1]);
    }
    ::close(sockets[1]);
    // The clock starts once the child is ready: the fork stands for the program's start, which a job never pays.
    // A child that fails before it is ready is still reaped, and reports its status.
    const bool ready = pid > 0 && awaitByte(sockets[0]);
    const auto started = Clock::now();
    if (ready) {
        sendByte(sockets[0]);
    }
    ::close(sockets[0]);
    if (pid < 0) {
        return Measurement{.seconds = 0, .peakBytes = 0, .exitStatus = 127};
    }
    return reap(pid, started);
}

Measurement runMeasured(const CommandLine &command) {
    std::vector<char *> argv;
    for (const auto &argument : command.arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);

    const SpawnSetup setup(command);
    const auto started = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv.front(), setup.actions(), setup.attributes(), argv.data(), environ) != 0) {
        return Measurement{.seconds = 0, .peakBytes = 0, .exitStatus = 127};
    }
    return reap(pid, started);
}

} // namespace kestro::bench
