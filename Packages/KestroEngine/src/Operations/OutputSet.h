#pragma once

#include <functional>
#include <vector>

#include "KestroCore/JobResult.h"
#include "KestroSupport/FileSystem.h"
#include "ReplacedVolumeParts.h"
#include "Safety/ItemMove.h"

namespace kestro {

// Moves a new archive or volume set from staging to its targets as one (`itemmove::moveSet`). When `replacing`,
// the targets that stand and the parts of `oldSet` that the new names leave over are replaced with it. Appends
// each target to `result.outputURLs` and its size to `result.bytesWritten`. An old file that no Trash can take is
// replaced only when `confirmPermanentDeletion` allows it; otherwise `ArchiveError::cancelled()` is thrown before
// anything moves. Throws the file-system error of a failed move, after which nothing of the set has moved.
void moveOutputSetIn(const std::vector<itemmove::Placement> &placements, bool replacing,
                     const ReplacedVolumeParts &oldSet, JobResult &result, const FileSystem &fileSystem,
                     const std::function<bool(const Url &)> &confirmPermanentDeletion);

} // namespace kestro
