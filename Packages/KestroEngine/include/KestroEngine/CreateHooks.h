#pragma once

#include <functional>

#include "KestroCore/JobProgress.h"
#include "KestroEngine/ConflictDecision.h"
#include "KestroSupport/Url.h"

namespace kestro {

// What the job coordinator hands to a running operation. Both closures may be empty and are called on the job's
// thread: `progress` must be cheap; `resolveOutputConflict` blocks the job until the user answers.
struct CreateHooks {
    std::function<void(const JobProgress &)> progress;
    // Asked for the new archive's file when it already exists and the output policy is ask.
    std::function<ConflictDecision(const Url &)> resolveOutputConflict;
};

} // namespace kestro
