/*
 * Runs the latest callback once a full interval has passed without another `restart`.
 */
#include "Services/Stores/PreciseDebounceTimer.h"

#include <utility>

namespace kestro {

PreciseDebounceTimer::PreciseDebounceTimer(int milliseconds) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(milliseconds);
    QObject::connect(&timer_, &QTimer::timeout, [this] { expired_(); });
}

void PreciseDebounceTimer::restart(std::function<void()> expired) {
    expired_ = std::move(expired);
    // Starting a running QTimer begins its interval again: with 200 ms and calls at 0 and 150, the
    // callback runs at about 350.
    timer_.start();
}

} // namespace kestro
