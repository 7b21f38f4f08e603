#pragma once

#include <functional>

namespace kestro {

// The wait between a change and its announcement. Each `restart` begins the wait anew and replaces the call made
// when it ends; tests put in a timer that they end by hand.
class DebounceTimer {
public:
    virtual ~DebounceTimer() = default;

    virtual void restart(std::function<void()> expired) = 0;
};

} // namespace kestro
