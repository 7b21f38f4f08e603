#include "ItemMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "KestroEngine/DiskSpace.h"
#include "KestroEngine/ItemIdentity.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/Staging.h"
#include "KestroEngine/Trash.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/NoReplaceMove.h"
#include "KestroSupport/Uuid.h"
#include "Operations/NumberedName.h"
#include "Safety/TreeCopy.h"
#include "Safety/TreeRemoval.h"

namespace kestro::itemmove {

namespace fs = std::filesystem;

namespace {

fs::path hiddenSibling(const fs::path &path) {
    return path.parent_path() / (std::string(Staging::prefix) + Uuid::random().text());
}

bool standsAt(const fs::path &path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Whether both names stand for one file: a move without the no-replace rename that ended between giving the file its
// second name and removing its first.
bool isOneFile(const fs::path &first, const fs::path &second) {
    struct stat firstStatus {};
    struct stat secondStatus {};
    return ::lstat(first.c_str(), &firstStatus) == 0 && ::lstat(second.c_str(), &secondStatus) == 0 &&
           !S_ISDIR(firstStatus.st_mode) && firstStatus.st_dev == secondStatus.st_dev &&
           firstStatus.st_ino == secondStatus.st_ino;
}

// Removes the name `second` of a file that also stands at `first`: a move without the no-replace rename cut short
// between giving the file its second name and removing its first. Only the name goes, never the file.
void dropSecondName(const fs::path &first, const fs::path &second) {
    if (isOneFile(first, second)) {
        ::unlink(second.c_str());
    }
}

// Names tried for an old item kept beside its replacement, when other processes keep taking them.
constexpr int besideAttempts = 16;

bool isTaken(const std::error_code &error) {
    return error == std::errc::file_exists || error == std::errc::directory_not_empty;
}

// What the no-replace fallbacks make at a target is recorded in the installed ledger until the move is settled.
class LedgerClaims final : public MoveClaims {
public:
    std::function<void()> claiming(const fs::path &target, const fs::path &source) const override {
        auto ledger = StagingLedger::installed();
        if (!ledger) {
            return {};
        }
        const Uuid id = Uuid::random();
        ledger->recordClaim(id, Url::fileUrl(target.string()), Url::fileUrl(source.string()));
        return [ledger = std::move(ledger), id] { ledger->strike(id); };
    }
};

std::error_code moveOnOneFileSystem(const fs::path &from, const fs::path &to, const FileSystem &fileSystem) {
    static const LedgerClaims claims;
    return kestro::moveNoReplace(from, to, fileSystem, &claims);
}

// The report bound on this thread, and the name of the replaced item on its way to the Trash.
thread_local const TrashCopyReporting::Report *trashCopyReport = nullptr;
thread_local std::string trashedItemName;

// Reports so often that a bar moves smoothly, not for every block.
constexpr int trashCopyReportSteps = 200;

// The hidden name is the program's own, so it is logged as it is: with it a person finds the old item beside the
// user's one, which appears only as its file token.
void logKeptAside(std::string_view what, const fs::path &item, const fs::path &aside, const std::error_code &error) {
    Log::file().error(std::string(what) + "; " + Log::fileToken(item.filename().string()) + " is kept beside it as " +
                          aside.filename().string(),
                      loggedError(error));
}

std::error_code copyThenRemove(const fs::path &from, const fs::path &to, const FileSystem &fileSystem) {
    const fs::path copy = hiddenSibling(to);
    const auto ledger = StagingLedger::installed();
    const Url recorded = Url::fileUrl(copy.string());
    if (ledger) {
        ledger->recordCopy(recorded);
    }
    std::error_code error = treecopy::copy(from, copy, {});
    if (!error) {
        error = moveOnOneFileSystem(copy, to, fileSystem);
    }
    if (error) {
        treeremoval::removeWhole(copy);
    }
    if (ledger) {
        ledger->strike(recorded);
    }
    if (!error) {
        treeremoval::removeWhole(from);
    }
    return error;
}

// The replace's record in the installed ledger, from before the first item is set aside until all is settled.
class ReplaceJournal {
public:
    // Throws when the record cannot be written: nothing may be hidden that a crash would leave hidden for good.
    explicit ReplaceJournal(StagingLedger::Replace replace)
        : ledger_(StagingLedger::installed()), replace_(std::move(replace)) {
        if (const auto error = write()) {
            throw fs::filesystem_error("Cannot record the replace, so nothing was replaced", ledger_->folder().path(),
                                       error);
        }
    }
    void turnBack() {
        replace_.turningBack = true;
        // Without it the first record stands, which puts everything back as well unless every new item moved in.
        (void)write();
    }
    void settled() const {
        if (ledger_) {
            ledger_->strike(id_);
        }
    }

private:
    std::error_code write() const { return ledger_ ? ledger_->recordReplace(id_, replace_) : std::error_code(); }

    std::shared_ptr<const StagingLedger> ledger_;
    Uuid id_ = Uuid::random();
    StagingLedger::Replace replace_;
};

bool putBack(const fs::path &aside, const fs::path &original, const FileSystem &fileSystem) {
    const std::error_code error = itemmove::moveNoReplace(aside, original, fileSystem);
    if (error && error != std::errc::no_such_file_or_directory) {
        logKeptAside("Replaced item could not be put back", original, aside, error);
        return false;
    }
    return true;
}

// What cannot go to a Trash is never deleted unasked: it stays beside its replacement under the first free name
// that says it is the old one, where the user sees it, and is noted in `kept`.
bool keepBeside(const fs::path &aside, const fs::path &original, const FileSystem &fileSystem,
                std::vector<KeptBeside> &kept) {
    std::error_code error;
    for (int number = 1; number <= besideAttempts; ++number) {
        const fs::path beside = original.parent_path() / oldItemName(original.filename().string(), number);
        error = itemmove::moveNoReplace(aside, beside, fileSystem);
        if (!error) {
            Log::file().warning("Replaced item kept beside its replacement as " +
                                Log::fileToken(beside.filename().string()));
            kept.push_back({original, beside});
            return true;
        }
        if (!isTaken(error)) {
            break;
        }
    }
    logKeptAside("Replaced item could not be kept under a visible name", original, aside, error);
    return false;
}

// The old item of a finished replace goes to the Trash under its own name; where no Trash takes it, it is deleted
// only when the user allowed that, and otherwise kept beside (noted in `kept`). Whether it is gone from its hidden
// name.
bool discard(const fs::path &aside, const fs::path &original, bool mayDelete, const FileSystem &fileSystem,
             std::vector<KeptBeside> &kept) {
    if (!standsAt(aside)) {
        return true;
    }
    if (const auto trash = Trash::installed()) {
        // A copy into the Trash shows the item's own name, not the hidden one it stands under.
        trashedItemName = original.filename().string();
        const std::error_code error = trash->moveToTrash(aside, original, fileSystem);
        trashedItemName.clear();
        if (!error) {
            return true;
        }
        Log::file().error("Replaced item not moved to the Trash: " + Log::fileToken(original.filename().string()),
                          loggedError(error));
    }
    if (mayDelete) {
        std::error_code error;
        fs::remove_all(aside, error);
        if (!error) {
            Log::file().info("Replaced item deleted for good, as the user allowed: " +
                             Log::fileToken(original.filename().string()));
            return true;
        }
        Log::file().error("Replaced item could not be deleted", loggedError(error));
    }
    return keepBeside(aside, original, fileSystem, kept);
}

// Whether a rename can take the item into `folder`: both lie on one file system.
bool onOneFileSystem(const fs::path &item, const fs::path &folder) {
    struct stat itemStatus {};
    struct stat folderStatus {};
    return ::lstat(item.c_str(), &itemStatus) == 0 && ::stat(folder.c_str(), &folderStatus) == 0 &&
           itemStatus.st_dev == folderStatus.st_dev;
}

// New items from another file system, copied beside their places under hidden, recorded names before a replace
// starts, so that each moves in by one rename that keeps the identity the replace's record names. A copy that a
// replace cut short put back is removed by the next start's sweep, through its record.
class NearbyCopies {
public:
    NearbyCopies() : ledger_(StagingLedger::installed()) {}
    ~NearbyCopies() {
        for (const auto &made : made_) {
            treeremoval::removeWhole(made.copy);
            strike(made.copy);
        }
    }
    NearbyCopies(const NearbyCopies &) = delete;
    NearbyCopies &operator=(const NearbyCopies &) = delete;

    // The placement as the replace makes it: from a copy beside its place when the new item lies elsewhere.
    Placement brought(const Placement &placement) {
        if (onOneFileSystem(placement.from, placement.to.parent_path())) {
            return placement;
        }
        const fs::path copy = hiddenSibling(placement.to);
        if (ledger_) {
            ledger_->recordCopy(Url::fileUrl(copy.string()));
        }
        made_.push_back({placement.from, copy});
        if (const auto error = treecopy::copy(placement.from, copy, {})) {
            throw fs::filesystem_error("Cannot copy the replacement beside its place", placement.from, copy, error);
        }
        return {copy, placement.to};
    }
    // Every copy has moved in: the items they were made from go.
    void movedIn() {
        for (const auto &made : made_) {
            treeremoval::removeWhole(made.origin);
            strike(made.copy);
        }
        made_.clear();
    }
    // The replace is left unsettled for the sweep, which needs the copies' records.
    void leaveToSweep() { made_.clear(); }

private:
    struct Made {
        fs::path origin;
        fs::path copy;
    };
    void strike(const fs::path &copy) const {
        if (ledger_) {
            ledger_->strike(Url::fileUrl(copy.string()));
        }
    }

    std::shared_ptr<const StagingLedger> ledger_;
    std::vector<Made> made_;
};

// Whether a new item has moved in: the item recorded stands at its place. A record of an earlier version names no
// item: then its place is taken and its origin empty.
bool hasMovedIn(const StagingLedger::Replace::Placement &placement) {
    if (placement.identity) {
        return ItemIdentity::at(placement.to.path()) == placement.identity;
    }
    return standsAt(placement.to.path()) && !standsAt(placement.from.path());
}

// Whether what stands at a new item's place is neither that item nor one of the old ones, by their recorded
// identities; a record of an earlier version, without them, tells no stray.
bool isStray(const fs::path &place, const StagingLedger::Replace::Placement &placement,
             const std::vector<StagingLedger::Replace::Aside> &asides) {
    const auto found = ItemIdentity::at(place);
    return found && placement.identity && found != placement.identity &&
           std::ranges::none_of(asides, [&](const auto &item) { return !item.identity || item.identity == found; });
}

enum class OldItemPlace { ownName, aside, missing };

// Where the user's old item stands now, told by its recorded identity, never by its bytes: an old item may hold the
// very bytes of its replacement. A record of an earlier version names no identity: then only the hidden name counts.
OldItemPlace placeOf(const StagingLedger::Replace::Aside &item) {
    const fs::path aside = item.aside.path();
    const fs::path original = item.original.path();
    dropSecondName(original, aside);
    if (!item.identity) {
        return standsAt(aside) ? OldItemPlace::aside : OldItemPlace::missing;
    }
    if (ItemIdentity::at(original) == item.identity) {
        return OldItemPlace::ownName;
    }
    return ItemIdentity::at(aside) == item.identity ? OldItemPlace::aside : OldItemPlace::missing;
}

} // namespace

TrashCopyReporting::TrashCopyReporting(Report report) : report_(std::move(report)), previous_(trashCopyReport) {
    trashCopyReport = report_ ? &report_ : nullptr;
}

TrashCopyReporting::~TrashCopyReporting() {
    trashCopyReport = previous_;
}

TrashCopyReporting::Report asJobProgress(std::function<void(const JobProgress &)> progress) {
    if (!progress) {
        return {};
    }
    return [progress = std::move(progress)](const TrashCopyProgress &copy) {
        progress(JobProgress{
            .completedBytes = copy.copiedBytes, .totalBytes = copy.totalBytes, .trashedItemName = copy.itemName});
    };
}

std::error_code moveNoReplace(const fs::path &from, const fs::path &to, const FileSystem &fileSystem) {
    const std::error_code error = moveOnOneFileSystem(from, to, fileSystem);
    if (error == std::errc::cross_device_link) {
        return copyThenRemove(from, to, fileSystem);
    }
    return error;
}

std::error_code copyForTrash(const fs::path &from, const fs::path &copy) {
    struct statvfs volume {};
    if (::statvfs(copy.parent_path().c_str(), &volume) != 0) {
        return {errno, std::generic_category()};
    }
    const auto blockSize = static_cast<std::int64_t>(std::max<unsigned long>(volume.f_frsize, 1));
    const treecopy::Footprint footprint = treecopy::footprintOf(from, blockSize);
    const std::int64_t available = static_cast<std::int64_t>(volume.f_bavail) * blockSize;
    // A file system that counts no inodes (f_files 0) has no limit on them.
    const bool entriesFit = volume.f_files == 0 || footprint.entries <= static_cast<std::int64_t>(volume.f_favail);
    if (footprint.blockBytes > available - DiskSpace::safetyMargin || !entriesFit) {
        Log::file().warning("No room for a copy in the Trash: " + std::to_string(footprint.blockBytes) + " bytes in " +
                            std::to_string(footprint.entries) + " items needed, " + std::to_string(available) +
                            " bytes in " + std::to_string(volume.f_favail) + " items available");
        return std::make_error_code(std::errc::no_space_on_device);
    }
    const std::int64_t needed = footprint.bytes;
    const auto stop = JobControl::current().stopToken;
    const TrashCopyReporting::Report *report = trashCopyReport;
    const std::string name = trashedItemName.empty() ? from.filename().string() : trashedItemName;
    const std::int64_t step = std::max<std::int64_t>(1, needed / trashCopyReportSteps);
    std::int64_t reported = 0;
    if (report) {
        (*report)({name, 0, needed});
    }
    return treecopy::copy(from, copy, [&](std::int64_t copied) {
        if (report && (copied - reported >= step || copied >= needed)) {
            reported = copied;
            (*report)({name, copied, needed});
        }
        return !stop.stop_requested();
    });
}



std::optional<std::vector<KeptBeside>> replace(const fs::path &from, const fs::path &to, const FileSystem &fileSystem,
                                               const PermanentDeletion &mayDelete) {
    return moveSet({{from, to}}, {to}, fileSystem, mayDelete);
}

std::optional<std::vector<KeptBeside>> moveSet(const std::vector<Placement> &placements,
                                               const std::vector<fs::path> &replacedItems, const FileSystem &fileSystem,
                                               const PermanentDeletion &mayDelete) {
    // Asked before anything moves, so that a refusal leaves everything as it was; once for the whole set.
    const auto trash = Trash::installed();
    StagingLedger::Replace plan;
    std::vector<fs::path> replaced;
    std::vector<bool> deletable;
    std::optional<bool> deletionAllowed;
    for (const auto &path : replacedItems) {
        if (!standsAt(path)) {
            continue;
        }
        const bool trashable = trash && trash->canTake(path);
        if (!trashable && !deletionAllowed) {
            deletionAllowed = mayDelete && mayDelete(path);
        }
        if (!trashable && !*deletionAllowed) {
            return std::nullopt;
        }
        plan.asides.push_back(
            {Url::fileUrl(hiddenSibling(path).string()), Url::fileUrl(path.string()), ItemIdentity::at(path)});
        replaced.push_back(path);
        deletable.push_back(!trashable);
    }
    NearbyCopies copies;
    std::vector<Placement> moving;
    for (const auto &placement : placements) {
        moving.push_back(copies.brought(placement));
        plan.placements.push_back({Url::fileUrl(moving.back().from.string()), Url::fileUrl(placement.to.string()),
                                   ItemIdentity::at(moving.back().from)});
    }
    ReplaceJournal journal(plan);

    std::vector<std::size_t> setAside;
    const auto putAllBack = [&] {
        bool all = true;
        for (auto index = setAside.rbegin(); index != setAside.rend(); ++index) {
            all = putBack(plan.asides[*index].aside.path(), replaced[*index], fileSystem) && all;
        }
        return all;
    };
    for (std::size_t index = 0; index < replaced.size(); ++index) {
        const fs::path aside = plan.asides[index].aside.path();
        const std::error_code error = itemmove::moveNoReplace(replaced[index], aside, fileSystem);
        if (!error) {
            setAside.push_back(index);
            continue;
        }
        if (error == std::errc::no_such_file_or_directory) {
            continue;
        }
        journal.turnBack();
        if (putAllBack()) {
            journal.settled();
        } else {
            copies.leaveToSweep();
        }
        throw fs::filesystem_error("Cannot set the replaced item aside", replaced[index], aside, error);
    }
    for (std::size_t index = 0; index < moving.size(); ++index) {
        const auto &placement = moving[index];
        if (const auto error = itemmove::moveNoReplace(placement.from, placement.to, fileSystem)) {
            journal.turnBack();
            bool allBack = true;
            for (std::size_t moved = index; moved-- > 0;) {
                if (const auto backError =
                        itemmove::moveNoReplace(moving[moved].to, moving[moved].from, fileSystem)) {
                    Log::file().error("New item not taken out again after a failed move: " +
                                          Log::fileToken(moving[moved].to.filename().string()),
                                      loggedError(backError));
                    allBack = false;
                }
            }
            if (putAllBack() && allBack) {
                journal.settled();
            } else {
                copies.leaveToSweep();
            }
            throw fs::filesystem_error("Cannot move the replacement into place", placement.from, placement.to, error);
        }
    }
    copies.movedIn();
    bool allDiscarded = true;
    std::vector<KeptBeside> kept;
    for (const auto index : setAside) {
        allDiscarded = discard(plan.asides[index].aside.path(), replaced[index], deletable[index], fileSystem, kept) &&
                       allDiscarded;
    }
    if (allDiscarded) {
        journal.settled();
    }
    return kept;
}

bool settleInterrupted(const StagingLedger::Replace &replace, const FileSystem &fileSystem,
                       StagingLedger::SweepReport &report) {
    std::vector<bool> movedIn;
    for (const auto &placement : replace.placements) {
        dropSecondName(placement.to.path(), placement.from.path());
        movedIn.push_back(hasMovedIn(placement));
    }
    const bool keepNew =
        !replace.turningBack && !movedIn.empty() && std::ranges::all_of(movedIn, [](bool moved) { return moved; });
    // A set-aside item that is missing has gone to a Trash, or is out of reach with its drive; when nothing of the
    // replace stands, the folder is taken to be out of reach.
    const bool reachable =
        std::ranges::any_of(
            replace.asides,
            [](const auto &item) { return standsAt(item.original.path()) || standsAt(item.aside.path()); }) ||
        std::ranges::any_of(replace.placements, [](const auto &placement) { return standsAt(placement.to.path()); });
    bool settled = true;
    std::vector<KeptBeside> kept;
    if (!keepNew) {
        // Back to the staging folder they came from, which goes with its run; one already gone keeps them.
        for (std::size_t index = replace.placements.size(); index-- > 0;) {
            const auto &placement = replace.placements[index];
            const fs::path from = placement.from.path();
            const fs::path to = placement.to.path();
            if (!movedIn[index]) {
                // Neither the new item nor an old one: a copy that a move without hard links finished and did not
                // end, or something made there since. It goes the way of a replaced item, so that the old one can
                // come back.
                if (isStray(to, placement, replace.asides) && !discard(to, to, false, fileSystem, kept)) {
                    settled = false;
                }
                continue;
            }
            if (!standsAt(from.parent_path())) {
                continue;
            }
            if (const auto error = itemmove::moveNoReplace(to, from, fileSystem)) {
                Log::file().error("New item of an ended run not taken out again: " + Log::fileToken(to.string()),
                                  loggedError(error));
                settled = false;
            }
        }
    }
    for (const auto &item : replace.asides) {
        const fs::path aside = item.aside.path();
        const fs::path original = item.original.path();
        const std::string token = Log::fileToken(item.original);
        if (!aside.is_absolute() || !aside.filename().string().starts_with(Staging::prefix) ||
            aside.parent_path() != original.parent_path()) {
            Log::file().warning("Recorded set-aside item left alone, not ours: " + token);
            continue;
        }
        switch (placeOf(item)) {
        case OldItemPlace::missing:
            if (!reachable) {
                Log::file().warning("Set-aside item of an ended run not reachable now, kept on record: " + token);
                settled = false;
            }
            continue;
        case OldItemPlace::ownName:
            // What stands at the hidden name beside it is a copy of the run's own making.
            treeremoval::removeWhole(aside);
            // A further part of an old set still at its own name goes with its set.
            if (keepNew && !discard(original, original, false, fileSystem, kept)) {
                settled = false;
            }
            break;
        case OldItemPlace::aside:
            if (!keepNew) {
                const std::error_code error = itemmove::moveNoReplace(aside, original, fileSystem);
                if (!error) {
                    Log::file().info("Put back an item that an ended run had set aside: " + token);
                    report.putBack.push_back(item.original);
                    continue;
                }
                if (!isTaken(error)) {
                    Log::file().error("Set-aside item of an ended run not put back: " + token, loggedError(error));
                    settled = false;
                    continue;
                }
            }
            if (discard(aside, original, false, fileSystem, kept)) {
                Log::file().info("Settled the replaced item of an ended run: " + token);
            } else {
                settled = false;
            }
            break;
        }
    }
    for (const auto &item : kept) {
        report.keptBeside.push_back({Url::fileUrl(item.original.string()), Url::fileUrl(item.keptAs.string())});
    }
    return settled;
}

} // namespace kestro::itemmove
