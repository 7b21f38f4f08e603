/*
 * Gives tests a FeedbackClock whose time stands still until advance is called. Timers enter the
 * clock's list when built and leave it when destroyed; the caller owns them and the clock keeps
 * bare pointers, so the clock must outlive its timers. While advance runs, now equals the due time
 * of the timer being fired, so a callback can start further timers that still fire within the same
 * advance.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Shared/Components/FeedbackClock.h"

namespace kestro {

// A clock that moves only when a test says so; timers that fall due on the way fire in time order, each at its
// own moment.
class ManualFeedbackClock final : public FeedbackClock {
public:
    TimePoint now() const override { return now_; }

    std::unique_ptr<FeedbackTimer> makeTimer(std::function<void()> onTimeout) override {
        return std::make_unique<Timer>(*this, std::move(onTimeout));
    }

    void advance(std::chrono::milliseconds span) {
        const TimePoint end = now_ + span;
        // Searched afresh each round, because a callback may start or stop timers. One that
        // restarts its own 1 s timer fires three times in an advance of 3 s.
        while (Timer *next = nextDue(end)) {
            now_ = next->due;
            // Cleared before the callback, which may start the same timer again; clearing it
            // afterwards would undo that.
            next->active = false;
            next->onTimeout();
        }
        now_ = end;
    }

    int activeTimers() const {
        return static_cast<int>(std::count_if(timers_.begin(), timers_.end(), [](Timer *t) { return t->active; }));
    }

private:
    struct Timer final : FeedbackTimer {
        Timer(ManualFeedbackClock &clock, std::function<void()> onTimeout)
            : clock(clock), onTimeout(std::move(onTimeout)) {
            clock.timers_.push_back(this);
        }
        ~Timer() override { std::erase(clock.timers_, this); }

        void start(std::chrono::milliseconds delay) override {
            due = clock.now_ + delay;
            active = true;
        }
        void stop() override { active = false; }
        bool isActive() const override { return active; }

        ManualFeedbackClock &clock;
        std::function<void()> onTimeout;
        TimePoint due{};
        bool active = false;
    };

    Timer *nextDue(TimePoint end) const {
        Timer *next = nullptr;
        for (Timer *timer : timers_) {
            // A due time equal to the end counts, so 999 ms and then 1 ms fire a timer of one
            // second. Among equal times the strict comparison keeps the timer created first.
            if (timer->active && timer->due <= end && (next == nullptr || timer->due < next->due)) {
                next = timer;
            }
        }
        return next;
    }

    // Starts away from zero, so a default-constructed TimePoint differs from the starting time.
    TimePoint now_{std::chrono::hours(1)};
    std::vector<Timer *> timers_;
};

} // namespace kestro
