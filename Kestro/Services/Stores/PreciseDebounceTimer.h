#pragma once

#include <functional>

#include <QTimer>

#include "Services/Stores/DebounceTimer.h"

namespace kestro {

// A single-shot wait on the main thread's event loop.
class PreciseDebounceTimer : public DebounceTimer {
public:
    explicit PreciseDebounceTimer(int milliseconds);

    void restart(std::function<void()> expired) override;

private:
    QTimer timer_;
    std::function<void()> expired_;
};

} // namespace kestro
