#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/EntryFailure.h"
#include "KestroCore/ExtractPlan.h"
#include "KestroCore/JobProgress.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroEngine/Staging.h"

namespace kestro {

// What follows an extraction by the 7zz tool: the staging folder brought to the guarantees of the in-process
// writer, and the tool's readings turned into the job's failures and progress.
struct ExtractAudit {
    ExtractAudit() = delete;

    // Removes, when `selected` is given, every item that is neither selected nor a folder leading to a selected
    // path; lifts the plan's flattened root; removes the links that then lead out of the staging folder, followed
    // through each other (each an unsafe-path skip and failure); then sets `result`'s succeeded count and bytes
    // from what remains. Throws the
    // file-system error when an escaping link cannot be removed or the root cannot be lifted.
    static void audit(const Staging &staging, const ExtractPlan &plan, const std::optional<std::set<std::string>> &selected,
                      JobResult &result);

    // A tool reading as the job's progress against the plan's totals.
    static JobProgress toolProgress(const SevenZipDriver::Progress &reading, const ExtractPlan &plan);
};

} // namespace kestro
