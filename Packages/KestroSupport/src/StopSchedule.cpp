/*
 * Waiting and acting go in turns: the caller sleeps for `pollTimeout`, then calls `advance`, which
 * sends SIGKILL once the deadline that `stop` set has passed.
 */
#include "StopSchedule.h"

#include <algorithm>
#include <csignal>
#include <limits>

namespace kestro {
namespace {
constexpr auto gracePeriodBeforeKill = std::chrono::seconds(2);
}

int StopSchedule::pollTimeout(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    if (!timedOut_) {
        next = timeLimit_;
    }
    if (killAt_ && !killSent_ && (!next || *killAt_ < *next)) {
        next = killAt_;
    }
    if (!next) {
        return -1;
    }
    // Rounded up, because rounding down would end the wait just before the deadline and make the
    // caller spin: 0.4 ms left gives 1, not 0. A deadline already past is clamped to 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::clamp<decltype(wait)>(wait, 0, std::numeric_limits<int>::max()));
}

void StopSchedule::advance(Clock::time_point now, const ChildProcess &child) {
    if (!timedOut_ && now >= timeLimit_) {
        timedOut_ = true;
        stop(now, child);
    }
    if (killAt_ && !killSent_ && now >= *killAt_) {
        child.signal(SIGKILL);
        killSent_ = true;
    }
}

void StopSchedule::stop(Clock::time_point now, const ChildProcess &child) {
    if (killAt_) {
        return;
    }
    child.signal(SIGCONT);
    child.signal(SIGTERM);
    killAt_ = now + gracePeriodBeforeKill;
}

} // namespace kestro
