/*
 * Runs one child process to its end and returns its exit code, its output and whether it timed
 * out. After launch, a single poll loop on the calling thread serves the child's exit, stop
 * requests, both output streams, the input and the deadlines together, so that a full pipe in one
 * direction does not stall the others. A stop request reaches the loop through an eventfd,
 * whichever thread triggers the token. Once the child has ended, the remaining output is drained
 * before the child is reaped and the result built.
 */
#include "KestroSupport/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Log.h"

#include "ChildProcess.h"
#include "ChildStreams.h"
#include "FileDescriptor.h"
#include "OutputCollector.h"
#include "StopSchedule.h"

namespace kestro {
namespace {

// Keeps the deadline arithmetic finite for absurdly long time-outs.
constexpr std::chrono::duration<double> longestTimeout = std::chrono::hours(24 * 365 * 10);

// Builds on the fresh environment, not on this process's own, so other variables reach the child
// only as overrides. An override replaces a fresh value of the same name.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string> &overrides) {
    auto values = ProcessRunner::freshEnvironment();
    for (const auto &[name, value] : overrides) {
        values.insert_or_assign(name, value);
    }
    std::vector<std::string> entries;
    for (const auto &[name, value] : values) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

// Writing to the standard input of a child that has already gone raises SIGPIPE in the writing thread. Blocked
// for the run, the write fails with EPIPE instead, and a SIGPIPE that the run left pending is discarded.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&sigpipe_);
        sigaddset(&sigpipe_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &sigpipe_, &previousMask_);
        // Remembered so that the destructor leaves alone a SIGPIPE that was pending before the
        // run.
        wasPending_ = isPending();
    }
    ~SigpipeBlock() {
        // The signal is taken while still blocked; restoring the mask first could deliver it. The
        // zero time-out keeps this from waiting.
        if (!wasPending_ && isPending()) {
            const timespec noWait{};
            ::sigtimedwait(&sigpipe_, nullptr, &noWait);
        }
        ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock &) = delete;
    SigpipeBlock &operator=(const SigpipeBlock &) = delete;

private:
    static bool isPending() {
        sigset_t pending;
        ::sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }

    sigset_t sigpipe_{};
    sigset_t previousMask_{};
    bool wasPending_ = false;
};

using Clock = StopSchedule::Clock;

Clock::time_point deadlineAfter(std::chrono::duration<double> timeout) {
    // Bounded before the cast, because a huge number of seconds would overflow the clock's integer
    // ticks. Zero or a negative time-out gives a deadline of now.
    const auto bounded = timeout.count() > 0 ? std::min(timeout, longestTimeout) : std::chrono::duration<double>(0);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(bounded);
}

// Room for a batch of output gathered while the reader rests, so that the writer does not block meanwhile.
constexpr int batchedPipeBytes = 1024 * 1024;

// Milliseconds until `deadline`, for poll; at least 1 so that a deadline in this millisecond is not a busy loop.
int millisecondsUntil(Clock::time_point deadline, Clock::time_point now) {
    // Rounded up so that poll does not wake just short of the deadline: 1.5 ms left gives 2.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 1, std::numeric_limits<int>::max()));
}

void consumeWakeUp(int eventFd) {
    // Reading resets the eventfd's counter, without which poll would report the same request in
    // every round.
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(eventFd, &count, sizeof count);
}

} // namespace

std::map<std::string, std::string> ProcessRunner::freshEnvironment() {
    std::map<std::string, std::string> values{
        {"PATH", "/usr/bin:/bin"},
        {"HOME", homeFolder().value_or("/").string()},
        {"LANG", "en_US.UTF-8"},
        {"LC_ALL", "en_US.UTF-8"},
    };
    if (const char *temporary = std::getenv("TMPDIR")) {
        values["TMPDIR"] = temporary;
    }
    if (const char *logToStandardError = std::getenv(Log::toStandardErrorVariable)) {
        values[Log::toStandardErrorVariable] = logToStandardError;
    }
    return values;
}

ProcessRunner::Output
ProcessRunner::run(const std::filesystem::path &executable, const std::vector<std::string> &arguments,
                   const std::filesystem::path &workingDirectory, std::chrono::duration<double> timeout,
                   const std::map<std::string, std::string> &environment, const std::optional<std::string> &input,
                   std::int64_t outputLimit, const ChunkHandler &onChunk, const Lifecycle &lifecycle,
                   std::stop_token stopToken, std::chrono::milliseconds outputBatching) {
    const SigpipeBlock sigpipeBlock;
    // Must be declared before the stop callback: that is destroyed first, and its destructor waits
    // for a call running on another thread, so the descriptor is still open for the write.
    const UniqueFd stopRequested(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stopRequested.isOpen()) {
        throw std::system_error(errno, std::system_category(), "eventfd");
    }
    // Runs at once when the token was triggered before the run; the child is then stopped right after launch.
    const std::stop_callback onStop(stopToken, [&stopRequested] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stopRequested.get(), &one, sizeof one);
    });

    Pipe standardOutput = makePipe();
    Pipe standardError = makePipe();
    if (outputBatching.count() > 0) {
        enlargePipe(standardOutput.readEnd.get(), batchedPipeBytes);
    }
    Pipe standardInput;
    if (input) {
        standardInput = makePipe();
    } else {
        standardInput.readEnd = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!standardInput.readEnd.isOpen()) {
            throw std::system_error(errno, std::system_category(), "/dev/null");
        }
    }

    ChildProcess child = ChildProcess::launch({executable, arguments, workingDirectory, childEnvironment(environment),
                                               standardInput.readEnd.get(), standardOutput.writeEnd.get(),
                                               standardError.writeEnd.get()});
    // The child has its own copies by now. While this process held a write end, the output pipes
    // would never reach end of file; while it held the read end, writing to a child that has gone
    // would not fail.
    standardInput.readEnd.reset();
    standardOutput.writeEnd.reset();
    standardError.writeEnd.reset();

    if (lifecycle.started) {
        lifecycle.started(child.pid());
    }
    // The time-out counts from here, after the launch and the started handler.
    StopSchedule schedule(deadlineAfter(timeout));
    OutputCollector collector(outputLimit, onChunk);
    OutputReader outputReader(std::move(standardOutput.readEnd), true);
    OutputReader errorReader(std::move(standardError.readEnd), false);
    InputFeeder feeder(std::move(standardInput.writeEnd), input ? std::string_view(*input) : std::string_view());

    // While the output rests, its pipes are left out of the poll (a negative descriptor is ignored).
    auto outputRestsUntil = Clock::time_point::min();
    for (bool ended = false; !ended;) {
        const auto now = Clock::now();
        const bool resting = now < outputRestsUntil;
        // Built anew in each round because the rest and the descriptors can change. The order
        // matters: the code below picks out events by index.
        std::array<pollfd, 5> watched{{
            {child.exitNotifier(), POLLIN, 0},
            {stopRequested.get(), POLLIN, 0},
            {resting ? -1 : outputReader.fd(), POLLIN, 0},
            {resting ? -1 : errorReader.fd(), POLLIN, 0},
            {feeder.fd(), POLLOUT, 0},
        }};
        int waitMilliseconds = schedule.pollTimeout(now);
        if (resting) {
            const int rest = millisecondsUntil(outputRestsUntil, now);
            // A negative wait means the schedule has no deadline, so the rest alone decides.
            // Otherwise the shorter one wins: 500 and 40 give 40.
            waitMilliseconds = waitMilliseconds < 0 ? rest : std::min(waitMilliseconds, rest);
        }
        const int ready = ::poll(watched.data(), watched.size(), waitMilliseconds);
        if (ready < 0 && errno != EINTR) {
            throw std::system_error(errno, std::system_category(), "poll");
        }
        // Done in every round, also after a wait that timed out or was interrupted, when no events
        // are set.
        schedule.advance(Clock::now(), child);
        if (watched[1].revents != 0) {
            consumeWakeUp(stopRequested.get());
            schedule.stop(Clock::now(), child);
        }
        bool trickling = false;
        if (watched[2].revents != 0) {
            // A short chunk suggests that the pipe has run empty, so a rest lets more gather. A
            // full chunk alone starts no rest, and reading goes on in the next round.
            trickling |= outputReader.readChunk(collector) < OutputReader::chunkSize;
        }
        if (watched[3].revents != 0) {
            trickling |= errorReader.readChunk(collector) < OutputReader::chunkSize;
        }
        if (trickling && outputBatching.count() > 0) {
            outputRestsUntil = Clock::now() + outputBatching;
        }
        if (watched[4].revents != 0) {
            feeder.feed();
        }
        // Evaluated last so that output and stop events reported together with the exit are still
        // handled.
        ended = watched[0].revents != 0;
    }

    if (lifecycle.ended) {
        lifecycle.ended(child.pid());
    }
    feeder.close();
    // The child may have written more between the last read and its exit, or during a rest; this
    // must be collected before the texts are taken.
    outputReader.drain(collector);
    errorReader.drain(collector);
    const std::int32_t exitCode = child.reap();
    return Output{exitCode, collector.text(true), collector.text(false), schedule.timedOut()};
}

std::vector<std::string> ProcessRunner::redactedArguments(const std::vector<std::string> &arguments) {
    std::vector<std::string> redacted;
    redacted.reserve(arguments.size());
    for (const auto &argument : arguments) {
        // The whole argument is replaced, so the result does not show the length of what followed
        // -p.
        redacted.push_back(argument.starts_with("-p") ? "-p\u2022\u2022\u2022" : argument);
    }
    return redacted;
}

} // namespace kestro
