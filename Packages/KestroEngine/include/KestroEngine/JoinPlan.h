#pragma once

#include <optional>

#include "KestroCore/OutputConflictPolicy.h"
#include "KestroSupport/Url.h"

namespace kestro {

// Which volume set to put back together and where the joined file goes.
struct JoinPlan {
    Url firstPart;
    Url outputURL;
    OutputConflictPolicy existingOutput = OutputConflictPolicy::ask;

    // Without an output the joined file goes beside the parts, named after them without the part number
    // ("backup.7z.001" -> "backup.7z"), or under the first part's own name when it has no number.
    JoinPlan(Url firstPart, std::optional<Url> outputURL, OutputConflictPolicy existingOutput);

    bool operator==(const JoinPlan &) const = default;
};

} // namespace kestro
