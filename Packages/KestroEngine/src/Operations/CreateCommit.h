#pragma once

#include <optional>
#include <string>

#include "KestroCore/CreatePlan.h"
#include "KestroCore/ExecutionPlan.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/CreateHooks.h"
#include "KestroEngine/Staging.h"
#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Url.h"

namespace kestro {

class SevenZipDriver;

// The last steps of a create job: moving the new archive into place, and checking it there.
struct CreateCommit {
    CreateCommit() = delete;

    // Moves every staged file whose name begins with the planned file name (the archive, or each part of a volume
    // set in natural order) into the output folder. A taken name is settled by the options' `existingOutput`
    // (asking `hooks.resolveOutputConflict` under ask; without a resolver ask renames): overwrite replaces, and for
    // a volume set also replaces the old set's own further parts (`ReplacedVolumeParts`), the old files going to
    // the Trash; rename picks the first base name under which no part is taken. The files move in as one set: a
    // failed move puts everything back, and a cancel once the moves have begun does not stop them. Nothing is ever
    // replaced silently. Fills `result.outputURLs` and adds to `result.bytesWritten`. Throws `ArchiveError`
    // (cancelled when the answer is skip or cancel; engineFailed "no output produced"), `JobCancelled` before the
    // moves, or the file-system error of a failed step.
    static void commit(const CreatePlan &plan, const Staging &staging, const CreateHooks &hooks, JobResult &result,
                       const FileSystem &fileSystem = FileSystem::standard());

    // Lists and tests the committed archive (a volume set from its first part) with the job's threads. Never
    // throws.
    static JobResult::Verification verify(const Url &firstOutput, const std::optional<std::string> &password,
                                          const ExecutionPlan &execution, SevenZipDriver &driver);
};

} // namespace kestro
