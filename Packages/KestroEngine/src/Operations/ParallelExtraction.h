#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KestroCore/ExtractPlan.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/ArchiveTotals.h"
#include "KestroEngine/ExtractHooks.h"
#include "KestroEngine/ListResult.h"
#include "KestroEngine/Staging.h"
#include "Operations/ExtractEntryWriter.h"

namespace kestro {

// Extraction of an archive whose entries decode independently by several archive workers at once, each taking a
// contiguous share of the selection. Only a selection whose result cannot depend on the order of its entries is
// split: plain files and folders, no two of them at one place, no file where another entry needs a folder.
struct ParallelExtraction {
    ParallelExtraction() = delete;

    // The shares for at most `workers` workers, and no more than the selection's weight has room for (see
    // `ArchiveWorkerSettings::minimumShareWeight`), or nothing when the selection is better left to one worker.
    static std::optional<std::vector<ExtractEntryWriter::Share>> shares(const ListResult &listing,
                                                                        const ExtractPlan &plan, std::int64_t workers);

    // Whether a whole archive of these totals weighs enough for `shares` to give it to two workers or more, given
    // the threads for them.
    static bool mayShare(const ArchiveTotals &totals);

    // Extracts every share on a thread of its own, gathering their progress on the calling thread. A share's
    // failure ends the shares after it, and the failure of the earliest share is rethrown, as one worker would
    // have met it; a cancel of the job ends every worker. Throws
    // `ExtractEntryWriter::LinkMet` when a share meets a link; the staging folder then holds a partial
    // result.
    static JobResult write(const ArchiveSource &source, const ListResult &listing, const ExtractPlan &plan,
                           const std::optional<std::string> &password, const ExtractHooks &hooks,
                           const Staging &staging, ExtractEntryWriter::Writing writing,
                           const std::vector<ExtractEntryWriter::Share> &shares);
};

} // namespace kestro
