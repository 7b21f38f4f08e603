#pragma once

#include <string_view>

#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Url.h"

namespace kestro {

// One job's private work folder. Everything a writing job produces lands here first and is moved to its final
// name only when complete; the folder is removed on every way out of the job.
struct Staging {
    static constexpr std::string_view prefix = ".kestro-extract-";

    Url url;
    // Made at the destination (inside or beside it) rather than in the private temporary folder. Only records
    // which place was used; no volume comparison is made.
    bool isSameVolumeAsDestination = true;

    // Makes "<prefix><UUID>" (mode 0700) inside `destination` when that is an existing folder, else beside it.
    // A missing parent throws `notFound` with the parent's path; any other refusal falls back to the user's private
    // temporary folder, and a refusal there throws the classified error with the destination-side parent's path.
    static Staging make(const Url &destination, const FileSystem &fileSystem = FileSystem::standard());

    // Removes the folder and everything in it; a folder already gone is fine. Failures are logged, never thrown.
    void cleanup() const;

    // Removes the staging folders in `folder` last modified more than `olderThanSeconds` ago. Never throws.
    static void sweepStale(const Url &folder, double olderThanSeconds);

    bool operator==(const Staging &) const = default;
};

} // namespace kestro
