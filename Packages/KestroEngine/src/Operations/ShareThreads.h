#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "KestroCore/JobProgress.h"

namespace kestro {

// Runs the shares of one job, each on a thread of its own bound to the job's control, as one pass through the
// archive would have met them: a cancel of the job ends every share, a share's failure ends the shares after it
// (those before go on, since one pass would have met their failures first), and the failure of the earliest share
// is rethrown once all have ended.
struct ShareThreads {
    ShareThreads() = delete;

    // Called on a share's own thread with that share's progress.
    using Report = std::function<void(const JobProgress &)>;
    using Work = std::function<void(std::size_t share, const Report &report)>;
    // Called on the calling thread with the last progress of every share: every 50 ms while some share reported,
    // and once more when all have succeeded. May throw to end every share.
    using Gathered = std::function<void(std::span<const JobProgress> shares)>;

    static void run(std::size_t shares, const Work &work, const Gathered &gathered);
};

} // namespace kestro
