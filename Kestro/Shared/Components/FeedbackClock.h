#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kestro {

// A single-shot timer made by a `FeedbackClock`. Its owner keeps it for as long as it may fire, so a timer never
// calls into an object that is gone; `stop()` cancels a pending shot.
class FeedbackTimer {
public:
    virtual ~FeedbackTimer() = default;

    // Fires once after `delay`; starting an active timer restarts it.
    virtual void start(std::chrono::milliseconds delay) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Time as the heads-up panels and toasts see it: a monotonic "now" and single-shot main-thread timers. Tests put a
// hand-driven clock in its place.
class FeedbackClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~FeedbackClock() = default;

    virtual TimePoint now() const = 0;
    virtual std::unique_ptr<FeedbackTimer> makeTimer(std::function<void()> onTimeout) = 0;

    // The clock of the running program: the steady clock and Qt timers.
    static std::shared_ptr<FeedbackClock> system();
};

} // namespace kestro
