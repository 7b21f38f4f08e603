#include "KestroEngine/JobControl.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

#include "KestroCore/ArchiveError.h"

namespace kestro {

namespace {

thread_local JobControl::Context boundContext;

constexpr auto pauseStep = std::chrono::milliseconds(100);

// Direct system calls: glibc 2.36 declares its pidfd wrappers without C linkage for C++.
int openPidfd(std::int32_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void sendThroughPidfd(int pidfd, int signal) {
    ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

} // namespace

// A registered child, held by a pidfd so that signals reach it and no process that later reuses its pid.
struct JobControl::Child {
    std::int32_t pid;
    std::optional<int> pidfd;

    explicit Child(std::int32_t childPid) : pid(childPid) {
        if (int fd = openPidfd(childPid); fd >= 0)
            pidfd = fd;
    }
    ~Child() {
        if (pidfd)
            ::close(*pidfd);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // A child that has already gone (or could not be opened) is ignored.
    void send(int signal) const {
        if (pidfd)
            sendThroughPidfd(*pidfd, signal);
    }
};

JobControl::Scope::Scope(Context context) : previous_(std::move(boundContext)) {
    boundContext = std::move(context);
}

JobControl::Scope::~Scope() {
    boundContext = std::move(previous_);
}

JobControl::Context JobControl::current() {
    return boundContext;
}

JobControl::JobControl() = default;
JobControl::~JobControl() = default;

bool JobControl::isPaused() const {
    std::lock_guard guard(lock_);
    return paused_;
}

// Signals are sent under the lock: sent after it, a pause and a resume racing each other could deliver their
// signals in the opposite order and leave a child stopped while the job runs.
void JobControl::pause() {
    std::lock_guard guard(lock_);
    if (paused_)
        return;
    paused_ = true;
    signalAll(children_, SIGSTOP);
}

void JobControl::resume() {
    {
        std::lock_guard guard(lock_);
        if (paused_) {
            paused_ = false;
            signalAll(children_, SIGCONT);
        }
    }
    std::lock_guard guard(conditionLock_);
    condition_.notify_all();
}

void JobControl::registerProcess(std::int32_t pid) {
    auto child = std::make_shared<const Child>(pid);
    std::lock_guard guard(lock_);
    children_.push_back(child);
    if (paused_)
        child->send(SIGSTOP);
}

void JobControl::unregisterProcess(std::int32_t pid) {
    std::lock_guard guard(lock_);
    std::erase_if(children_, [pid](const auto &child) { return child->pid == pid; });
}

void JobControl::signalAll(const Children &children, int signal) {
    for (const auto &child : children)
        child->send(signal);
}

void JobControl::waitWhilePaused(const std::stop_token &stopToken) {
    std::unique_lock conditionGuard(conditionLock_);
    while (isPaused() && !stopToken.stop_requested())
        condition_.wait_for(conditionGuard, stopToken, pauseStep, [this] { return !isPaused(); });
}

void JobControl::checkpoint() {
    const Context &context = boundContext;
    if (context.stopToken.stop_requested())
        throw JobCancelled();
    if (context.control == nullptr || !context.control->isPaused())
        return;
    context.control->waitWhilePaused(context.stopToken);
    if (context.stopToken.stop_requested())
        throw JobCancelled();
}

void JobControl::checkpointArchive() {
    try {
        checkpoint();
    } catch (const JobCancelled &) {
        throw ArchiveError::cancelled();
    }
}

} // namespace kestro
