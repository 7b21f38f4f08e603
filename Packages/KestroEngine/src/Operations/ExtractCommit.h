#pragma once

#include <system_error>

#include "KestroCore/ExtractPlan.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/ExtractHooks.h"
#include "KestroEngine/Staging.h"
#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Url.h"

namespace kestro {

// The last step of an extraction: moving the staged top-level items into the destination.
struct ExtractCommit {
    ExtractCommit() = delete;

    // Moves each top-level item of the staging folder into the plan's destination, in natural name order, settling
    // a taken name by the plan's conflict policy (asking `hooks.resolveConflict` under `ask`; without a resolver
    // `ask` renames). Every taken name is settled before anything moves; then each item is moved, replaced (the old
    // one to the Trash, or, where no Trash can take it, deleted only when `hooks.confirmPermanentDeletion` allows,
    // else the new one skipped), skipped or renamed whole, never merged, and the commit runs to its end. Only a
    // staged folder meeting one of the plan's `ownFolders` (or a folder inside one) is merged into it, its items
    // placed by the same rules. The parts of a volume set ("v.7z.001", "v.7z.002", ...) replaced under Replace go in as
    // one set, replacing the old set whole with its further parts. The archive itself, or a folder holding it, is
    // never replaced: the new item is kept beside it. Appends to `result.outputURLs`, `result.skipped` and, for an item
    // moved in under a free numbered name, `result.renamed`; an item that cannot be placed once another has been goes
    // into `result.failures`, named as its entry. Until then throws the file-system error of a failed step,
    // `ArchiveError::cancelled()` when the resolver says cancel (nothing moved yet), and `ArchiveError::fileBusy` when
    // other processes keep taking the name.
    static void commit(const ExtractPlan &plan, const Staging &staging, const ExtractHooks &hooks, JobResult &result,
                       const FileSystem &fileSystem = FileSystem::standard());

    // Whether a move failed because something else took the target first.
    static bool isLostRace(const std::error_code &error, const Url &target, const FileSystem &fileSystem);

    // Once every writer into the staging folder has ended: removes whatever stands there otherwise than its passes
    // placed it (see `StagedItems`), and then throws `damaged`, as a worker that leaves more than it was asked to, or
    // other than it said, lied about the archive. Nothing for a staging folder that records nothing.
    static void removeUnplaced(const Staging &staging);

    // Removes everything inside the staging folder but its marker, keeping the folder. The first failure is thrown.
    static void clear(const Url &directory);

    // A name taken by a concurrent writer is retried this many times before the item counts as busy.
    static constexpr int maximumMoves = 16;
};

} // namespace kestro
