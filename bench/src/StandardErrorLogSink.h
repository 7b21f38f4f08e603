#pragma once

#include <mutex>

#include "KestroSupport/Log.h"

namespace kestro::bench {

// Shows the engine's log lines on standard error, one per line with its category and level, so that standard
// output carries nothing but the result.
class StandardErrorLogSink : public LogSink {
public:
    void write(const LogRecord &record) override;

private:
    std::mutex lock_;
};

} // namespace kestro::bench
