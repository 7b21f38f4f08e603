/*
 * Turns entry sizes into weights, limits the workers to what the total weight supports, and cuts
 * the entries into runs in one pass.
 */
#include "ShareSplit.h"

#include <algorithm>
#include <utility>

namespace kestro::sharesplit {

namespace {

// A negative size counts as 0 bytes.
double weightOf(std::int64_t size, const Weights &weights) {
    return static_cast<double>(std::max<std::int64_t>(size, 0)) + weights.perEntry;
}

} // namespace

std::int64_t workersFor(double totalWeight, std::int64_t workers, const Weights &weights) {
    const double leastShare = static_cast<double>(std::max<std::int64_t>(weights.leastShare, 1));
    // Rounds down: weight 250 with a least share of 100 gives 2 workers, and weight 99 gives 0,
    // which runStarts treats as a single run.
    return std::min(workers, static_cast<std::int64_t>(totalWeight / leastShare));
}

std::vector<std::size_t> runStarts(std::span<const ArchiveEntry *const> entries, std::int64_t workers,
                                   const Weights &weights) {
    double totalWeight = 0;
    for (const auto *entry : entries) {
        totalWeight += weightOf(entry->size, weights);
    }
    workers = workersFor(totalWeight, workers, weights);
    std::vector<std::size_t> starts{0};
    if (workers < 2) {
        return starts;
    }
    const double runWeight = totalWeight / static_cast<double>(workers);
    double weight = 0;
    for (std::size_t position = 0; position < entries.size(); ++position) {
        // Weights 6, 2, 4 for 2 workers make runs of 6, so the second starts at position 1. An
        // entry opens at most one run, so heavy entries can leave fewer runs than workers.
        if (weight >= runWeight * static_cast<double>(starts.size()) && std::cmp_less(starts.size(), workers)) {
            starts.push_back(position);
        }
        weight += weightOf(entries[position]->size, weights);
    }
    return starts;
}

} // namespace kestro::sharesplit
