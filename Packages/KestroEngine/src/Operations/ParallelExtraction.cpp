/*
 * Splits the extraction of a zip into runs of neighbouring entries and writes each run on its own
 * thread. `shares` decides whether a split pays and leaves the result unchanged, and returns the
 * entry indexes of each run; `write` takes those lists and joins the results of the runs in their
 * order. `mayShare` puts the question of weight to an archive's totals alone. It uses the same
 * weights as `shares`, so that the two judge size alike.
 */
#include "ParallelExtraction.h"

#include <algorithm>
#include <limits>
#include <set>
#include <span>
#include <variant>

#include "KestroCore/PathSafety.h"
#include "KestroEngine/ArchiveWorkerSettings.h"
#include "Operations/ShareSplit.h"
#include "Operations/ShareThreads.h"

namespace kestro {

namespace {

using Components = PathSafety::Components;

// What an entry costs beyond its bytes (its header, its file's creation), so that many small files spread too.
constexpr double entryWeight = 64.0 * 1024;

// Where the entry lands below the staging folder; nothing for an entry that is refused or is the flattened root.
std::optional<Components> placeOf(const ArchiveEntry &entry, const std::optional<std::string> &flattenedRoot) {
    if (entry.path.isAbsolute()) {
        return std::nullopt;
    }
    auto sanitized = PathSafety::sanitize(entry.path);
    auto *components = std::get_if<Components>(&sanitized);
    if (components == nullptr) {
        return std::nullopt;
    }
    // With the flattened root `docs`, the entry `docs/a.txt` lands at `a.txt`, while `docs` itself
    // is left without components and gets no place below.
    if (flattenedRoot && !components->empty() && components->front() == *flattenedRoot) {
        components->erase(components->begin());
    }
    if (components->empty()) {
        return std::nullopt;
    }
    return std::move(*components);
}

// Whether the entries' result is the same in any order: no link, no place taken twice by a file, and no file
// where another entry needs a folder.
bool orderIndependent(const std::vector<const ArchiveEntry *> &entries, const std::optional<std::string> &flattened) {
    std::set<Components> files;
    std::set<Components> folders;
    for (const auto *entry : entries) {
        // What is written through a link depends on whether the link is there yet, so a single one
        // rules out a split.
        if (entry->isSymbolicLink) {
            return false;
        }
        auto place = placeOf(*entry, flattened);
        if (!place) {
            continue;
        }
        // The folders above an entry are needed too: `a/b/c.txt` adds `a/b` and `a`. The condition
        // drops the last component before the first pass, so the entry's own place is not added
        // here. `placeOf` returns no empty place, so `pop_back` has something to drop.
        for (auto parent = *place; parent.pop_back(), !parent.empty();) {
            folders.insert(parent);
        }
        if (entry->isDirectory) {
            // A folder may be named many times without harm, but a second file at one place would
            // make the last writer win.
            folders.insert(std::move(*place));
        } else if (!files.insert(std::move(*place)).second) {
            return false;
        }
    }
    // Checked after the loop, because the file `a` can come before or after the entry `a/b` that
    // needs a folder there.
    return std::ranges::none_of(files, [&](const Components &file) { return folders.contains(file); });
}

// The totals come from the plan, as a share knows only its own part. Of the names being worked on,
// the one from the last share that has any is shown.
JobProgress sum(std::span<const JobProgress> parts, const ExtractPlan &plan) {
    JobProgress total;
    total.totalBytes = plan.estimatedBytes;
    total.totalEntries = plan.entryCount;
    for (const auto &part : parts) {
        total.completedBytes += part.completedBytes;
        total.completedEntries += part.completedEntries;
        if (part.currentEntryName) {
            total.currentEntryName = part.currentEntryName;
        }
    }
    return total;
}

sharesplit::Weights weights() {
    return {.perEntry = entryWeight, .leastShare = ArchiveWorkerSettings::current().minimumShareWeight};
}

void append(JobResult &into, JobResult &&part) {
    into.succeededEntries += part.succeededEntries;
    into.bytesWritten += part.bytesWritten;
    std::ranges::move(part.failures, std::back_inserter(into.failures));
    std::ranges::move(part.skipped, std::back_inserter(into.skipped));
}

} // namespace

std::optional<std::vector<ExtractEntryWriter::Share>>
ParallelExtraction::shares(const ListResult &listing, const ExtractPlan &plan, std::int64_t workers) {
    if (listing.format != ArchiveFormat::zip || workers < 2) {
        return std::nullopt;
    }
    std::vector<const ArchiveEntry *> selected;
    for (const auto &entry : listing.tree.entries()) {
        if (plan.selection.contains(entry.index)) {
            selected.push_back(&entry);
        }
    }
    // Sorted by index, so that each share is one stretch in archive order whatever order the tree
    // holds.
    std::ranges::sort(selected, {}, &ArchiveEntry::index);
    const auto starts = sharesplit::runStarts(selected, workers, weights());
    // The order check builds sets over the whole selection, so it runs only once the weights allow
    // two shares or more.
    if (starts.size() < 2 || !orderIndependent(selected, plan.flattenedRoot)) {
        return std::nullopt;
    }
    std::vector<ExtractEntryWriter::Share> shares(starts.size());
    for (std::size_t share = 0; share < starts.size(); ++share) {
        // A share ends where the next one starts, and the last takes the rest: starts 0, 4, 7 over
        // ten entries give positions 0 to 3, 4 to 6 and 7 to 9.
        const std::size_t end = share + 1 < starts.size() ? starts[share + 1] : selected.size();
        for (std::size_t position = starts[share]; position < end; ++position) {
            shares[share].indexes.push_back(selected[position]->index);
        }
    }
    return shares;
}

bool ParallelExtraction::mayShare(const ArchiveTotals &totals) {
    // Negative totals count as zero. A thousand empty files still weigh 1000 × 65536 = 65536000,
    // so entries alone can justify a split.
    const double totalWeight = static_cast<double>(std::max<std::int64_t>(totals.bytes, 0)) +
                               static_cast<double>(std::max<std::int64_t>(totals.entries, 0)) * entryWeight;
    // The worker limit is set as high as it goes, so that weight alone decides.
    return sharesplit::workersFor(totalWeight, std::numeric_limits<std::int64_t>::max(), weights()) >= 2;
}

JobResult ParallelExtraction::write(const ArchiveSource &source, const ListResult &listing, const ExtractPlan &plan,
                                    const std::optional<std::string> &password, const ExtractHooks &hooks,
                                    const Staging &staging, ExtractEntryWriter::Writing writing,
                                    const std::vector<ExtractEntryWriter::Share> &shares) {
    // One slot for each share, made before the threads start: each thread writes to its own
    // element, and the vector never grows under them.
    std::vector<JobResult> results(shares.size());
    ShareThreads::Gathered gathered;
    if (hooks.progress) {
        gathered = [&](std::span<const JobProgress> parts) { hooks.progress(sum(parts, plan)); };
    }
    ShareThreads::run(
        shares.size(),
        [&](std::size_t share, const ShareThreads::Report &report) {
            ExtractEntryWriter::writeShare(source, listing.tree.entries(), plan, password, shares[share], report,
                                           staging, writing, results[share]);
        },
        gathered);
    JobResult result;
    // Reached only when no share's failure was rethrown. Joining in share order keeps failures and
    // skipped entries in the order of the shares, not of the threads' finish.
    for (auto &part : results) {
        append(result, std::move(part));
    }
    return result;
}

} // namespace kestro
