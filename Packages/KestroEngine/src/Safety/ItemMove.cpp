#include "ItemMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "KestroEngine/DiskSpace.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/Staging.h"
#include "KestroEngine/Trash.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/NoReplaceMove.h"
#include "KestroSupport/Uuid.h"
#include "Operations/NumberedName.h"
#include "Safety/SameContents.h"
#include "Safety/TreeCopy.h"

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

// Whether the item stands complete under both names: a move cut short after giving it its second name, or after
// its copy was finished, and before its first name was removed.
bool standsTwice(const fs::path &first, const fs::path &second) {
    return isOneFile(first, second) || (standsAt(first) && standsAt(second) && haveSameContents(first, second));
}

void removeSecondName(const fs::path &item) {
    std::error_code ignored;
    fs::remove_all(item, ignored);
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

// Removes an item that goes whole: the origin of a finished copy, or a copy that failed. A read-only folder in it is
// made writable first.
void removeWhole(const fs::path &item) {
    std::error_code error;
    fs::remove_all(item, error);
    if (!error) {
        return;
    }
    const auto makeWritable = [](const auto &self, const fs::path &path) -> void {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            return;
        }
        ::chmod(path.c_str(), (status.st_mode & 07777) | S_IRWXU);
        std::error_code ignored;
        for (fs::directory_iterator child(path, ignored), end; !ignored && child != end; child.increment(ignored)) {
            self(self, child->path());
        }
    };
    makeWritable(makeWritable, item);
    fs::remove_all(item, error);
}

// The report bound on this thread, and the name of the replaced item on its way to the Trash.
thread_local const TrashCopyReporting::Report *trashCopyReport = nullptr;
thread_local std::string trashedItemName;

// Reports so often that a bar moves smoothly, not for every block.
constexpr int trashCopyReportSteps = 200;

// A copy into the Trash checks the room first, reports how far it has come and stops when the job is cancelled.
std::error_code copyForTrash(const fs::path &from, const fs::path &copy) {
    const std::int64_t needed = treecopy::sizeOf(from);
    std::int64_t available = 0;
    try {
        available = DiskSpace::available(Url::fileUrl(copy.parent_path().string()));
    } catch (const std::system_error &error) {
        return error.code();
    }
    if (needed > available - DiskSpace::safetyMargin) {
        Log::file().warning("No room for a copy in the Trash: " + std::to_string(needed) + " bytes needed, " +
                            std::to_string(available) + " available");
        return std::make_error_code(std::errc::no_space_on_device);
    }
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

// The hidden name is the program's own, so it is logged as it is: with it a person finds the old item beside the
// user's one, which appears only as its file token.
void logKeptAside(std::string_view what, const fs::path &item, const fs::path &aside, const std::error_code &error) {
    Log::file().error(std::string(what) + "; " + Log::fileToken(item.filename().string()) + " is kept beside it as " +
                          aside.filename().string(),
                      loggedError(error));
}

std::error_code copyThenRemove(const fs::path &from, const fs::path &to, const FileSystem &fileSystem,
                               Copying copying) {
    const fs::path copy = hiddenSibling(to);
    const auto ledger = StagingLedger::installed();
    const Url recorded = Url::fileUrl(copy.string());
    if (ledger) {
        ledger->recordCopy(recorded);
    }
    std::error_code error = copying == Copying::intoTrash ? copyForTrash(from, copy) : treecopy::copy(from, copy, {});
    if (!error) {
        error = moveOnOneFileSystem(copy, to, fileSystem);
    }
    if (error) {
        removeWhole(copy);
    }
    if (ledger) {
        ledger->strike(recorded);
    }
    if (!error) {
        removeWhole(from);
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

std::error_code moveNoReplace(const fs::path &from, const fs::path &to, const FileSystem &fileSystem, Copying copying) {
    const std::error_code error = moveOnOneFileSystem(from, to, fileSystem);
    if (error == std::errc::cross_device_link) {
        return copyThenRemove(from, to, fileSystem, copying);
    }
    return error;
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
        plan.asides.push_back({Url::fileUrl(hiddenSibling(path).string()), Url::fileUrl(path.string())});
        replaced.push_back(path);
        deletable.push_back(!trashable);
    }
    for (const auto &placement : placements) {
        plan.placements.push_back({Url::fileUrl(placement.from.string()), Url::fileUrl(placement.to.string())});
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
        }
        throw fs::filesystem_error("Cannot set the replaced item aside", replaced[index], aside, error);
    }
    for (std::size_t index = 0; index < placements.size(); ++index) {
        const auto &placement = placements[index];
        if (const auto error = itemmove::moveNoReplace(placement.from, placement.to, fileSystem)) {
            journal.turnBack();
            bool allBack = true;
            for (std::size_t moved = index; moved-- > 0;) {
                if (const auto backError =
                        itemmove::moveNoReplace(placements[moved].to, placements[moved].from, fileSystem)) {
                    Log::file().error("New item not taken out again after a failed move: " +
                                          Log::fileToken(placements[moved].to.filename().string()),
                                      loggedError(backError));
                    allBack = false;
                }
            }
            if (putAllBack() && allBack) {
                journal.settled();
            }
            throw fs::filesystem_error("Cannot move the replacement into place", placement.from, placement.to, error);
        }
    }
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

bool settleInterrupted(const StagingLedger::Replace &replace, const FileSystem &fileSystem) {
    // A new item that already stands complete at its place has moved in.
    for (const auto &placement : replace.placements) {
        if (standsTwice(placement.to.path(), placement.from.path())) {
            removeSecondName(placement.from.path());
        }
    }
    const auto movedIn = [](const StagingLedger::Replace::Placement &placement) {
        return !standsAt(placement.from.path()) && standsAt(placement.to.path());
    };
    const bool keepNew =
        !replace.turningBack && !replace.placements.empty() && std::ranges::all_of(replace.placements, movedIn);
    // A set-aside item that is missing has gone to a Trash or back to its own name, or is out of reach with its drive;
    // when nothing of the replace stands, the folder is taken to be out of reach.
    const bool reachable =
        std::ranges::any_of(
            replace.asides,
            [](const auto &item) { return standsAt(item.original.path()) || standsAt(item.aside.path()); }) ||
        std::ranges::any_of(replace.placements, [](const auto &placement) { return standsAt(placement.to.path()); });
    bool settled = true;
    if (!keepNew) {
        // Back to the staging folder they came from, which goes with its run; one already gone keeps them.
        for (auto placement = replace.placements.rbegin(); placement != replace.placements.rend(); ++placement) {
            const fs::path from = placement->from.path();
            if (!movedIn(*placement) || !standsAt(from.parent_path())) {
                continue;
            }
            if (const auto error = itemmove::moveNoReplace(placement->to.path(), from, fileSystem)) {
                Log::file().error("New item of an ended run not taken out again: " + Log::fileToken(placement->to),
                                  loggedError(error));
                settled = false;
            }
        }
    }
    for (const auto &[asideUrl, originalUrl] : replace.asides) {
        const fs::path aside = asideUrl.path();
        const fs::path original = originalUrl.path();
        const std::string token = Log::fileToken(originalUrl);
        if (!aside.is_absolute() || !aside.filename().string().starts_with(Staging::prefix) ||
            aside.parent_path() != original.parent_path()) {
            Log::file().warning("Recorded set-aside item left alone, not ours: " + token);
            continue;
        }
        // An old item that still stands complete at its own name was never set aside, or is back.
        if (standsTwice(original, aside)) {
            removeSecondName(aside);
        }
        if (!standsAt(aside)) {
            if (!reachable) {
                Log::file().warning("Set-aside item of an ended run not reachable now, kept on record: " + token);
                settled = false;
            }
            continue;
        }
        if (!keepNew) {
            const std::error_code error = itemmove::moveNoReplace(aside, original, fileSystem);
            if (!error) {
                Log::file().info("Put back an item that an ended run had set aside: " + token);
                continue;
            }
            if (!isTaken(error)) {
                Log::file().error("Set-aside item of an ended run not put back: " + token, loggedError(error));
                settled = false;
                continue;
            }
        }
        std::vector<KeptBeside> kept;
        if (discard(aside, original, false, fileSystem, kept)) {
            Log::file().info("Settled the replaced item of an ended run: " + token);
        } else {
            settled = false;
        }
    }
    return settled;
}

} // namespace kestro::itemmove
