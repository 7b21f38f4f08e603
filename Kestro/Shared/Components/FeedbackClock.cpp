/*
 * Supplies the running program's clock: steady time for "now" and single-shot Qt timers for
 * callbacks.
 */
#include "Shared/Components/FeedbackClock.h"

#include <utility>

#include <QTimer>

namespace kestro {
namespace {

class QtFeedbackTimer final : public FeedbackTimer {
public:
    explicit QtFeedbackTimer(std::function<void()> onTimeout) {
        timer_.setSingleShot(true);
        // The connection has no context object and ends with its sender, the timer member.
        // Destroying this wrapper therefore also ends the callbacks, which is what the owner
        // relies on.
        QObject::connect(&timer_, &QTimer::timeout, [onTimeout = std::move(onTimeout)] { onTimeout(); });
    }

    void start(std::chrono::milliseconds delay) override { timer_.start(delay); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class SteadyFeedbackClock final : public FeedbackClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }

    std::unique_ptr<FeedbackTimer> makeTimer(std::function<void()> onTimeout) override {
        return std::make_unique<QtFeedbackTimer>(std::move(onTimeout));
    }
};

} // namespace

std::shared_ptr<FeedbackClock> FeedbackClock::system() {
    // Created on first use and then shared by all callers.
    static const auto clock = std::make_shared<SteadyFeedbackClock>();
    return clock;
}

} // namespace kestro
