#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestro {

// One progress snapshot of a running job.
struct JobProgress {
    std::int64_t completedBytes = 0;
    // 0 or less when there is no total.
    std::int64_t totalBytes = 0;
    std::int64_t completedEntries = 0;
    std::int64_t totalEntries = 0;
    std::optional<std::string> currentEntryName = std::nullopt;
    // While a replaced item is copied into the Trash: its name, the bytes then being the copy's.
    std::optional<std::string> trashedItemName = std::nullopt;

    // completedBytes / totalBytes, at most 1.0 (a job may process more than it expected) but not clamped below;
    // none without a total.
    std::optional<double> fraction() const;

    bool operator==(const JobProgress &) const = default;
};

} // namespace kestro
