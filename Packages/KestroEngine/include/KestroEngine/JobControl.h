#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace kestro {

// Thrown by `JobControl::checkpoint()` when the running job was cancelled.
class JobCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "job cancelled"; }
};

// The pause switch of one job. In-process work pauses cooperatively at checkpoints; the job's child processes are
// stopped with SIGSTOP and continued with SIGCONT. Cancelling belongs to the job's stop token, not to the control.
// Every member may be called from any thread.
class JobControl {
public:
    // What the engine sees of the job it runs for. Outside a job both members are empty.
    struct Context {
        JobControl *control = nullptr;
        std::stop_token stopToken;
    };

    // Binds a context to the calling thread for its lifetime and restores the previous one afterwards. The job
    // queue binds one around each job; a thread that a job starts binds the job's context again itself.
    class Scope {
    public:
        explicit Scope(Context context);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        Context previous_;
    };

    // The context bound to the calling thread.
    static Context current();

    JobControl();
    ~JobControl();
    JobControl(const JobControl &) = delete;
    JobControl &operator=(const JobControl &) = delete;

    bool isPaused() const;
    // Stops every registered child; a second call changes nothing.
    void pause();
    // Continues every registered child and wakes the waiting checkpoints.
    void resume();

    // Records a child process of the job; one registered while the job is paused is stopped at once. The child
    // must not have been reaped yet: it is held by a pidfd from here on, so a later signal can never reach
    // another process that reuses its pid.
    void registerProcess(std::int32_t pid);
    // Forgets every registration of the pid.
    void unregisterProcess(std::int32_t pid);

    // Throws `JobCancelled` when the current job's stop token fired; otherwise waits while the current control is
    // paused, leaving at once when the job is cancelled meanwhile.
    static void checkpoint();
    // The same checkpoint for archive work: a cancelled job throws `ArchiveError::cancelled()`.
    static void checkpointArchive();

private:
    struct Child;
    using Children = std::vector<std::shared_ptr<const Child>>;

    static void signalAll(const Children &children, int signal);
    void waitWhilePaused(const std::stop_token &stopToken);

    mutable std::mutex lock_;
    bool paused_ = false;
    Children children_;

    // Always taken before `lock_`, never after it.
    std::mutex conditionLock_;
    std::condition_variable_any condition_;
};

} // namespace kestro
