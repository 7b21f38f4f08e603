#pragma once

#include <functional>

#include "KestroCore/JobProgress.h"
#include "KestroEngine/ConflictDecision.h"
#include "KestroSupport/Url.h"

namespace kestro {

// What the job coordinator hands to a running operation. Every closure may be empty and is called on the job's
// thread: `progress` must be cheap; `resolveConflict` blocks the job until the user answers.
struct ExtractHooks {
    std::function<void(const JobProgress &)> progress;
    // Asked for each extracted item whose target already exists when the policy is ask.
    std::function<ConflictDecision(const Url &)> resolveConflict;
    // Asked, before an item is replaced, when no Trash can take the old one: true lets it be deleted for good.
    // Unset or false keeps it, and the new item is skipped.
    std::function<bool(const Url &)> confirmPermanentDeletion = {};
};

} // namespace kestro
