#pragma once

#include <functional>

#include "KestroCore/JobProgress.h"
#include "KestroEngine/ConflictDecision.h"
#include "KestroSupport/Url.h"

namespace kestro {

// What the job coordinator hands to a running operation. Both closures may be empty and are called on the job's
// thread: `progress` must be cheap; `resolveOutputConflict` blocks the job until the user answers.
struct VolumeHooks {
    std::function<void(const JobProgress &)> progress;
    // Asked for each output file that already exists when the policy is ask.
    std::function<ConflictDecision(const Url &)> resolveOutputConflict;
};

} // namespace kestro
