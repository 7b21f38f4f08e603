#pragma once

#include <string>
#include <vector>

#include "KestroCore/JobResult.h"
#include "KestroCore/OutputConflictPolicy.h"
#include "KestroEngine/Staging.h"
#include "KestroEngine/VolumeHooks.h"
#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Url.h"

namespace kestro {

// The last step of a split or a join: moving staged files that share a base name ("movie.mkv.001", ... or one
// joined "movie.mkv") into the output folder as one set.
struct VolumeCommit {
    VolumeCommit() = delete;

    // Settles a taken name once for the whole set: `replace` (or ask answered overwrite) replaces the names that
    // exist and moves the others in; `rename` (or ask answered rename, or ask without a resolver) moves the whole
    // set to one free base; ask answered skip or cancel throws `ArchiveError::cancelled()`. The resolver is asked
    // once, about the first name. Moves never replace anything they were not told to. A replaced set goes whole,
    // with its own further parts (`ReplacedVolumeParts`), to the Trash; the new set moves in as one, a failed move
    // putting everything back, and a cancel once the moves have begun does not stop them. Appends each final URL to
    // `result.outputURLs` and its size to `result.bytesWritten`; throws the file-system error of a failed move.
    static void commit(const std::vector<std::string> &names, const std::string &base, OutputConflictPolicy policy,
                       const Url &directory, const Staging &staging, const VolumeHooks &hooks, JobResult &result,
                       const FileSystem &fileSystem = FileSystem::standard());
};

} // namespace kestro
