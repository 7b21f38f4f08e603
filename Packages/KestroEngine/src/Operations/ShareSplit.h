#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "KestroCore/ArchiveEntry.h"

namespace kestro::sharesplit {

// What one job's entries weigh when it is split among archive workers: each entry its bytes plus `perEntry` (its
// header, and whatever else it costs beyond its data), while one more worker must get at least `leastShare`, since
// every worker pays its start and a read of the headers before its own.
struct Weights {
    double perEntry = 0;
    std::int64_t leastShare = 1;
};

// How many workers, at most `workers`, a job of this total weight has room for.
std::int64_t workersFor(double totalWeight, std::int64_t workers, const Weights &weights);

// Splits these entries, in archive order, into contiguous runs of about equal weight for at most `workers` workers
// and no more than the weight has room for: the position of each run's first entry, the first run at 0. Contiguous
// runs let each worker skip the others' data quickly and keep the archive's order when laid end to end.
std::vector<std::size_t> runStarts(std::span<const ArchiveEntry *const> entries, std::int64_t workers,
                                   const Weights &weights);

} // namespace kestro::sharesplit
