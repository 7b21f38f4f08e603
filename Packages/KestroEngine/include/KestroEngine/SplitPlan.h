#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "KestroCore/OutputConflictPolicy.h"
#include "KestroSupport/Url.h"

namespace kestro {

// What to cut into numbered volumes, how large each volume is and where the volumes go.
struct SplitPlan {
    Url source;
    // The size of every part but the last.
    std::int64_t volumeBytes = 0;
    Url outputDirectory;
    OutputConflictPolicy existingOutput = OutputConflictPolicy::ask;

    // Without an output folder the parts go beside the source.
    SplitPlan(Url source, std::int64_t volumeBytes, std::optional<Url> outputDirectory,
              OutputConflictPolicy existingOutput)
        : source(std::move(source)), volumeBytes(volumeBytes),
          outputDirectory(outputDirectory ? std::move(*outputDirectory) : this->source.deletingLastPathComponent()),
          existingOutput(existingOutput) {}

    // The source's file name, which every part's name begins with.
    std::string baseName() const { return source.lastPathComponent(); }

    bool operator==(const SplitPlan &) const = default;
};

} // namespace kestro
