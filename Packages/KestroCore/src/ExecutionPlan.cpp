/*
 * Builds a plan whose job and entry counts are raised to at least 1, so 0 or -3 becomes 1; the
 * optional encoder thread count is kept as given.
 */
#include "KestroCore/ExecutionPlan.h"

#include <algorithm>
#include <utility>

namespace kestro {

ExecutionPlan::ExecutionPlan(std::optional<std::int64_t> encoderThreads, std::int64_t concurrentJobs,
                             std::int64_t concurrentEntries, IOStrategy ioStrategy, std::string rationale)
    : encoderThreads_(encoderThreads), concurrentJobs_(std::max<std::int64_t>(1, concurrentJobs)),
      concurrentEntries_(std::max<std::int64_t>(1, concurrentEntries)), ioStrategy_(ioStrategy),
      rationale_(std::move(rationale)) {}

} // namespace kestro
