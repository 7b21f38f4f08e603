#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/JobControl.h"
#include "OperationTesting.h"

extern char **environ;

namespace kestro {

namespace {

using namespace std::chrono_literals;

using testing::eventually;

// Generous: these waits only bound a hang, they do not measure speed.
constexpr auto patience = 60s;

// A job thread that passes checkpoints in a loop and counts them until a checkpoint throws.
class CheckpointLoop {
public:
    explicit CheckpointLoop(JobControl &control) {
        thread_ = std::jthread([this, &control](std::stop_token stopToken) {
            JobControl::Scope scope({&control, stopToken});
            try {
                for (;;) {
                    JobControl::checkpointArchive();
                    ++passes_;
                    std::this_thread::sleep_for(1ms);
                }
            } catch (const ArchiveError &error) {
                ending_.set_value(std::string(error.caseName()));
            }
        });
    }

    long passes() const { return passes_; }
    // No pass but the one that was under way when the pause came (it may end, none may follow it), while a loop of
    // a control that is not paused passes a hundred times: the paused one had its turns meanwhile.
    bool isStalled() {
        const long before = passes_;
        JobControl running;
        CheckpointLoop witness(running);
        const bool witnessPassed = eventually([&] { return witness.passes() >= 100; });
        return witnessPassed && passes_ - before <= 1;
    }
    void cancel() { thread_.request_stop(); }
    std::future<std::string> &ending() { return endingFuture_; }

private:
    std::atomic<long> passes_ = 0;
    std::promise<std::string> ending_;
    std::future<std::string> endingFuture_ = ending_.get_future();
    std::jthread thread_;
};

// A child process of the test, killed and reaped at the end.
class SleepingChild {
public:
    SleepingChild() {
        const char *arguments[] = {"/bin/sleep", "60", nullptr};
        if (posix_spawn(&pid_, "/bin/sleep", nullptr, nullptr, const_cast<char **>(arguments), environ) != 0)
            throw std::runtime_error("cannot start /bin/sleep");
    }
    ~SleepingChild() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    // Whether it is stopped, or a stop signal waits for it: read in this order, a signal sent before the call is
    // seen either way, since it leaves the pending set only as the child stops.
    bool isStoppedOrAboutTo() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        bool pending = false;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
                pending |= (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGSTOP - 1))) != 0;
            }
        }
        return pending || isStopped();
    }
    // The state letter of /proc/<pid>/stat: 'T' while stopped.
    char state() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
    }
    bool isStopped() const { return state() == 'T'; }

private:
    pid_t pid_ = 0;
};

} // namespace

TEST(JobControl, PausedJobWaitsAtItsCheckpointUntilResumed) {
    JobControl control;
    CheckpointLoop job(control);
    ASSERT_TRUE(eventually([&] { return job.passes() > 0; }));

    control.pause();
    EXPECT_TRUE(control.isPaused());
    EXPECT_TRUE(job.isStalled());

    const long atResume = job.passes();
    control.resume();
    EXPECT_TRUE(eventually([&] { return job.passes() > atResume; }));
    job.cancel();
    ASSERT_EQ(job.ending().wait_for(patience), std::future_status::ready);
    EXPECT_EQ(job.ending().get(), "cancelled");
}

TEST(JobControl, CancellingAPausedJobEndsItsWaitWithCancelled) {
    JobControl control;
    CheckpointLoop job(control);
    ASSERT_TRUE(eventually([&] { return job.passes() > 0; }));
    control.pause();
    ASSERT_TRUE(job.isStalled());

    job.cancel(); // the control stays paused: the stop token alone must end the wait
    ASSERT_EQ(job.ending().wait_for(patience), std::future_status::ready);
    EXPECT_EQ(job.ending().get(), "cancelled");
}

TEST(JobControl, CheckpointOutsideAJobOnlyChecksCancellation) {
    EXPECT_NO_THROW(JobControl::checkpoint());

    std::stop_source stop;
    JobControl paused;
    paused.pause();
    {
        JobControl::Scope scope({&paused, stop.get_token()});
        stop.request_stop();
        EXPECT_THROW(JobControl::checkpoint(), JobCancelled); // no wait, although paused
        EXPECT_THROW(JobControl::checkpointArchive(), ArchiveError);
    }
    EXPECT_EQ(JobControl::current().control, nullptr);
    EXPECT_NO_THROW(JobControl::checkpoint());
}

TEST(JobControl, ScopesRestoreTheContextTheyReplaced) {
    JobControl outer, inner;
    JobControl::Scope outerScope({&outer, {}});
    {
        JobControl::Scope innerScope({&inner, {}});
        EXPECT_EQ(JobControl::current().control, &inner);
    }
    EXPECT_EQ(JobControl::current().control, &outer);
    std::thread([] { EXPECT_EQ(JobControl::current().control, nullptr); }).join();
}

TEST(JobControl, PauseAndResumeStopAndContinueRegisteredChildren) {
    SleepingChild first, second, unregistered;
    JobControl control;
    control.registerProcess(first.pid());
    control.registerProcess(second.pid());
    control.registerProcess(unregistered.pid());
    control.unregisterProcess(unregistered.pid());

    control.pause();
    control.pause();
    EXPECT_TRUE(eventually([&] { return first.isStopped() && second.isStopped(); }));
    EXPECT_FALSE(unregistered.isStopped());

    control.resume();
    EXPECT_TRUE(eventually([&] { return !first.isStopped() && !second.isStopped(); }));
}

TEST(JobControl, ChildRegisteredWhilePausedIsStoppedAtOnce) {
    SleepingChild child;
    JobControl control;
    control.pause();
    control.registerProcess(child.pid());
    EXPECT_TRUE(eventually([&] { return child.isStopped(); }));
    control.resume();
    EXPECT_TRUE(eventually([&] { return !child.isStopped(); }));
}

TEST(JobControl, UnregisteringRemovesEveryRegistrationOfThePid) {
    SleepingChild child;
    JobControl control;
    control.registerProcess(child.pid());
    control.registerProcess(child.pid());
    control.unregisterProcess(child.pid());
    control.pause();
    EXPECT_FALSE(child.isStoppedOrAboutTo());
}

} // namespace kestro
