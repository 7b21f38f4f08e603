#include "ChildProcess.h"

#include <linux/close_range.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

namespace kestro {
namespace {

// Everything the child touches before exec, prepared beforehand: until then the child may make only
// async-signal-safe calls, because another thread of this process may have held a lock (malloc's among them) at
// the moment it was made, and it writes nothing of the parent's memory that it shares.
struct PreparedExec {
    std::string executable;
    std::string workingDirectory;
    std::vector<char *> argv;
    std::vector<char *> envp;
    pid_t parent;
};

std::vector<char *> nullTerminated(std::vector<std::string> &strings) {
    std::vector<char *> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto &string : strings) {
        pointers.push_back(string.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Called directly: glibc 2.36 declares these without C linkage for C++.
int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
void sendSignal(int pidfd, int signalNumber) {
    ::syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0);
}

[[noreturn]] void reportFailureAndExit(int errorReport) {
    const int error = errno;
    [[maybe_unused]] const auto written = ::write(errorReport, &error, sizeof error);
    ::_exit(127);
}

// The child still runs in the parent's memory (see `launch`), with every signal blocked: a handler of the parent
// that ran here would act on the parent's data. Each caught signal gets its default action before any is let in.
void dropCaughtSignals() {
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        struct sigaction action {};
        if (::sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler != SIG_IGN &&
            action.sa_handler != SIG_DFL) {
            ::signal(signalNumber, SIG_DFL);
        }
    }
}

// posix_spawn cannot set the parent-death signal, so the child is set up here, with raw system calls only, before
// exec.
[[noreturn]] void becomeChild(const PreparedExec &exec, const ChildProcess::Setup &setup, int errorReport) {
    dropCaughtSignals();
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        reportFailureAndExit(errorReport);
    }
    if (::getppid() != exec.parent) { // the parent died before the death signal was armed
        ::_exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    // An ignored signal stays ignored across exec; the program ignores SIGPIPE for itself, not for its tools.
    if (::signal(SIGPIPE, SIG_DFL) == SIG_ERR || ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0 ||
        ::dup2(setup.standardInput, STDIN_FILENO) < 0 || ::dup2(setup.standardOutput, STDOUT_FILENO) < 0 ||
        ::dup2(setup.standardError, STDERR_FILENO) < 0 ||
        // Close-on-exec rather than closed, so that the error report stays open should exec fail.
        ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0 ||
        ::chdir(exec.workingDirectory.c_str()) != 0) {
        reportFailureAndExit(errorReport);
    }
    ::execve(exec.executable.c_str(), exec.argv.data(), exec.envp.data());
    reportFailureAndExit(errorReport);
}

// Returns the errno that the child reported, or 0 once exec has closed the report.
int readChildFailure(int errorReport) {
    int error = 0;
    for (;;) {
        const auto got = ::read(errorReport, &error, sizeof error);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got == static_cast<ssize_t>(sizeof error) ? error : 0;
    }
}

void waitForEnd(pid_t pid, int *status) {
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

ChildProcess ChildProcess::launch(const Setup &setup) {
    auto argumentStrings = setup.arguments;
    argumentStrings.insert(argumentStrings.begin(), setup.executable.string());
    auto environmentStrings = setup.environment;
    const PreparedExec exec{setup.executable.string(), setup.workingDirectory.string(), nullTerminated(argumentStrings),
                            nullTerminated(environmentStrings), ::getpid()};
    Pipe errorReport = makePipe();

    // The child borrows this process's memory until it runs the program, and this thread waits until it does: a
    // fork would mark every page of a large process copy-on-write, and make each first write to it afterwards a
    // page fault.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::vfork();
    if (pid == 0) {
        becomeChild(exec, setup, errorReport.writeEnd.get());
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        throw std::system_error(forkError, std::system_category(), "vfork");
    }
    errorReport.writeEnd.reset();

    // Nobody else reaps our children, so the pid stays ours until waitpid and the pidfd names this very child.
    UniqueFd pidfd(openPidfd(pid));
    const int pidfdError = pidfd.isOpen() ? 0 : errno;
    if (pidfdError != 0) {
        ::kill(pid, SIGKILL);
    }
    const int childError = readChildFailure(errorReport.readEnd.get());
    if (pidfdError != 0 || childError != 0) {
        waitForEnd(pid, nullptr);
        throw std::system_error(childError != 0 ? childError : pidfdError, std::system_category(),
                                "cannot start " + setup.executable.string());
    }
    return ChildProcess(pid, std::move(pidfd));
}

ChildProcess::~ChildProcess() {
    if (pidfd_.isOpen() && !reaped_) {
        signal(SIGKILL);
        reap();
    }
}

void ChildProcess::signal(int signalNumber) const noexcept {
    if (!reaped_) {
        sendSignal(pidfd_.get(), signalNumber);
    }
}

std::int32_t ChildProcess::reap() {
    int status = 0;
    waitForEnd(pid_, &status);
    reaped_ = true;
    return WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
}

} // namespace kestro
