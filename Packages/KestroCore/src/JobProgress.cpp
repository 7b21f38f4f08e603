/*
 * Computes job progress, giving none without a positive total and capping 120 of 100 at 1.0.
 */
#include "KestroCore/JobProgress.h"

#include <algorithm>

namespace kestro {

std::optional<double> JobProgress::fraction() const {
    if (totalBytes <= 0) {
        return std::nullopt;
    }
    return std::min(static_cast<double>(completedBytes) / static_cast<double>(totalBytes), 1.0);
}

} // namespace kestro
