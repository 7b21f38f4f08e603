#pragma once

#include <chrono>
#include <optional>

#include "ChildProcess.h"

namespace kestro {

// The deadlines of one run: the time-out, then, once stopping has begun, the SIGKILL 2 seconds later.
class StopSchedule {
public:
    using Clock = std::chrono::steady_clock;

    explicit StopSchedule(Clock::time_point timeLimit) : timeLimit_(timeLimit) {}

    // Milliseconds until the next deadline, for poll; -1 when none is pending.
    int pollTimeout(Clock::time_point now) const;
    // Acts on every deadline that has passed.
    void advance(Clock::time_point now, const ChildProcess &child);
    // Continues a paused child so that it can act on SIGTERM, then sends SIGTERM; only the first call acts.
    void stop(Clock::time_point now, const ChildProcess &child);
    bool timedOut() const { return timedOut_; }

private:
    Clock::time_point timeLimit_;
    bool timedOut_ = false;
    std::optional<Clock::time_point> killAt_;
    bool killSent_ = false;
};

} // namespace kestro
