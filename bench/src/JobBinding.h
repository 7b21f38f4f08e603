#pragma once

#include <stop_token>

#include "KestroEngine/JobControl.h"

namespace kestro::bench {

// The job context that the job queue binds around an operation, for a driver run of one operation. SIGINT and
// SIGTERM cancel the job instead of killing the process, so that the operation cleans up its staging folder.
class JobBinding {
public:
    // Blocks the two signals for every thread started afterwards; call before any thread starts.
    static void blockCancelSignals();

    JobBinding();
    JobBinding(const JobBinding &) = delete;
    JobBinding &operator=(const JobBinding &) = delete;

private:
    JobControl control_;
    std::stop_source stopSource_;
    JobControl::Scope scope_;
};

} // namespace kestro::bench
