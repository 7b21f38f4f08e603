#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "KestroCore/JobProgress.h"
#include "KestroEngine/StagingLedger.h"
#include "KestroSupport/FileSystem.h"

namespace kestro::itemmove {

// How far a copy of a replaced item into the Trash has come.
struct TrashCopyProgress {
    std::string itemName;
    std::int64_t copiedBytes = 0;
    std::int64_t totalBytes = 0;
};

// Binds a report for the copies into the Trash that the calling thread makes while it lives (a job's commit, on
// the job's thread): one at the start of each copy, then as it goes. Without one nothing is reported.
class TrashCopyReporting {
public:
    using Report = std::function<void(const TrashCopyProgress &)>;
    explicit TrashCopyReporting(Report report);
    ~TrashCopyReporting();
    TrashCopyReporting(const TrashCopyReporting &) = delete;
    TrashCopyReporting &operator=(const TrashCopyReporting &) = delete;

private:
    Report report_;
    const Report *previous_;
};

// The copies' reports as a job's progress (none without a progress hook).
TrashCopyReporting::Report asJobProgress(std::function<void(const JobProgress &)> progress);

// Moves a file, link or folder to `to` without ever replacing what stands there: a taken target fails with EEXIST
// or ENOTEMPTY. On one file system this is `kestro::moveNoReplace` with its fallbacks, whatever they make at the
// target recorded in the installed ledger first. Across file systems the item is copied (`treecopy::copy`) under a
// hidden, recorded name beside the target, moved into place without replacing, and only then removed at its origin;
// the job has made room for it, and a cancel no longer stops it.
std::error_code moveNoReplace(const std::filesystem::path &from, const std::filesystem::path &to,
                              const FileSystem &fileSystem);

// Copies an old item into a Trash on another file system as `copy`: the room is checked first (ENOSPC), the copy
// is reported to the bound `TrashCopyReporting` as it goes, and a cancel of the job stops it (ECANCELED).
std::error_code copyForTrash(const std::filesystem::path &from, const std::filesystem::path &copy);

// Asked, before anything moves, for each item to be replaced that no Trash can take: true lets it be deleted for
// good. Unset declines.
using PermanentDeletion = std::function<bool(const std::filesystem::path &item)>;

struct Placement {
    std::filesystem::path from;
    std::filesystem::path to;
};

// An old item that no Trash took, kept beside its replacement under a name that says it is the old one.
struct KeptBeside {
    std::filesystem::path original;
    std::filesystem::path keptAs;
};

// Moves a set of items in as one (a replaced item and its replacement, or the parts of a volume set): the items at
// `replaced` (existing targets and the old set's further parts) are set aside first under hidden names, recorded
// before with every item's identity, then every new item is moved in without replacing; a new item on another file
// system is first copied beside its place, so that it moves in by a rename. When a move fails, the items already moved are taken
// out again and the old ones put back before the error is thrown; only once the whole set stands do the old items
// go to the Trash. Items in `replaced` that do not stand are left out. An old item that no Trash can take is deleted
// only where `mayDelete` allowed it, asked once for the whole set; otherwise, as when its Trash fails after all, it
// stays beside its replacement under a free name that says so ("docs (old)"); those are returned. None, with
// nothing changed, when `mayDelete` declined.
// Throws `std::filesystem::filesystem_error`, also before anything moves when the installed ledger cannot record
// the replace.
std::optional<std::vector<KeptBeside>> moveSet(const std::vector<Placement> &placements,
                                               const std::vector<std::filesystem::path> &replaced,
                                               const FileSystem &fileSystem, const PermanentDeletion &mayDelete);

// One item replaced by another, as `moveSet`.
std::optional<std::vector<KeptBeside>> replace(const std::filesystem::path &from, const std::filesystem::path &to,
                                               const FileSystem &fileSystem, const PermanentDeletion &mayDelete);

// Ends a replace whose run ended midway: when every new item had moved in, they stay and the old items go the way of
// replaced ones (Trash, else a free visible name beside), a further part of an old set still at its own name too;
// otherwise the new items that had moved in go back where they came from and every old item is put back (or, where
// its name is taken, goes the way of a replaced one). Which item stands where is told by the identities the record
// took before the first move. A missing old item is settled only while something of the replace still stands to show
// that its folder is within reach. Whether everything is settled; what could not be is left for a later try. The old
// items put back or kept beside are added to `report`.
bool settleInterrupted(const StagingLedger::Replace &replace, const FileSystem &fileSystem,
                       StagingLedger::SweepReport &report);

} // namespace kestro::itemmove
