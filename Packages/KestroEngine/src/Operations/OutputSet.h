#pragma once

#include <vector>

#include "KestroCore/JobResult.h"
#include "KestroSupport/FileSystem.h"
#include "ReplacedVolumeParts.h"
#include "Safety/ItemMove.h"

namespace kestro {

// Moves a new archive or volume set from staging to its targets as one (`itemmove::moveSet`). When `replacing`,
// the targets that stand and the parts of `oldSet` that the new names leave over are replaced with it. Appends
// each target to `result.outputURLs` and its size to `result.bytesWritten`. Throws the file-system error of a
// failed move, after which nothing of the set has moved.
void moveOutputSetIn(const std::vector<itemmove::Placement> &placements, bool replacing,
                     const ReplacedVolumeParts &oldSet, JobResult &result, const FileSystem &fileSystem);

} // namespace kestro
