#pragma once

#include "KestroCore/ArchiveFormat.h"

#include <cstdint>
#include <optional>

namespace kestro {

// The shape of one job, as far as planning its parallelism needs it.
struct WorkloadProfile {
    enum class Kind { extract, create, test };

    static constexpr std::int64_t manyEntries = 5000;
    static constexpr std::int64_t largeBytes = 268'435'456;

    Kind kind = Kind::extract;
    std::int64_t entryCount = 0;
    // Uncompressed bytes to process.
    std::int64_t totalBytes = 0;
    std::optional<ArchiveFormat> format{};
    // The entries are compressed as one stream.
    bool isSolid = false;
    bool algorithmSupportsThreads = false;

    bool isLarge() const { return entryCount >= manyEntries || totalBytes >= largeBytes; }

    friend bool operator==(const WorkloadProfile &, const WorkloadProfile &) = default;
};

} // namespace kestro
