#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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

    // Moves the folder `root` of the staging folder away and its children up in its place; false, changing
    // nothing, when no folder stands there. Throws the file-system error of a move.
    static bool liftFlattenedRoot(const Staging &staging, const std::string &root);

    // A link's place below the staging folder and its entry's name.
    using NamedLink = std::pair<std::vector<std::string>, std::string>;

    // Removes the links among `links` that lead out of the staging folder where they stand, followed through each
    // other, each logged with `warning` and an unsafe-path skip and failure under its name, in the order of
    // `links`. Returns how many it removed; throws the file-system error when one cannot be removed.
    static std::int64_t refuseEscapingLinks(const Staging &staging, const std::vector<NamedLink> &links,
                                            std::string_view warning, JobResult &result);

    // A tool reading as the job's progress against the plan's totals.
    static JobProgress toolProgress(const SevenZipDriver::Progress &reading, const ExtractPlan &plan);
};

} // namespace kestro
