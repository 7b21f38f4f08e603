#pragma once

#include <functional>

#include "KestroCore/JobProgress.h"
#include "KestroEngine/ConflictDecision.h"
#include "KestroSupport/Url.h"

namespace kestro {

// What the job coordinator hands to a running operation. Every closure may be empty and is called on the job's
// thread: `progress` must be cheap; `resolveOutputConflict` blocks the job until the user answers.
struct VolumeHooks {
    std::function<void(const JobProgress &)> progress;
    // Asked for each output file that already exists when the policy is ask.
    std::function<ConflictDecision(const Url &)> resolveOutputConflict;
    // Asked, before anything is replaced, for each old file that no Trash can take: true lets it be deleted for
    // good. Unset or false keeps it, and the job ends as cancelled.
    std::function<bool(const Url &)> confirmPermanentDeletion = {};
};

} // namespace kestro
