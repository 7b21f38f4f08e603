#include "ItemMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/Staging.h"
#include "KestroEngine/Trash.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/NoReplaceMove.h"
#include "KestroSupport/Uuid.h"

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

void setModeAndTime(const fs::path &item, const struct stat &original) {
    if (!S_ISLNK(original.st_mode)) {
        ::chmod(item.c_str(), original.st_mode & 07777);
    }
    const struct timespec times[2] = {original.st_atim, original.st_mtim};
    ::utimensat(AT_FDCWD, item.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Gives every item of the copy its original's permissions and dates, which a plain copy leaves to the umask and the
// clock. Folders last, as filling a folder changes its date. A value that cannot be set is not worth failing the
// move for.
void keepModesAndTimes(const fs::path &from, const fs::path &copy) {
    struct stat original {};
    if (::lstat(from.c_str(), &original) != 0) {
        return;
    }
    if (S_ISDIR(original.st_mode)) {
        std::error_code error;
        for (fs::directory_iterator item(from, error), end; !error && item != end; item.increment(error)) {
            keepModesAndTimes(item->path(), copy / item->path().filename());
        }
    }
    setModeAndTime(copy, original);
}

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
    std::error_code error;
    fs::copy(from, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error) {
        keepModesAndTimes(from, copy);
        error = moveOnOneFileSystem(copy, to, fileSystem);
    }
    std::error_code ignored;
    if (error) {
        fs::remove_all(copy, ignored);
    }
    if (ledger) {
        ledger->strike(recorded);
    }
    if (!error) {
        fs::remove_all(from, ignored);
    }
    return error;
}

// The replace's record in the installed ledger, from before the first item is set aside until all is settled.
class ReplaceJournal {
public:
    explicit ReplaceJournal(StagingLedger::Replace replace)
        : ledger_(StagingLedger::installed()), replace_(std::move(replace)) {
        write();
    }
    void turnBack() {
        replace_.turningBack = true;
        write();
    }
    void settled() const {
        if (ledger_) {
            ledger_->strike(id_);
        }
    }

private:
    void write() const {
        if (ledger_) {
            ledger_->recordReplace(id_, replace_);
        }
    }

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

// What cannot go to a Trash is never deleted unasked: it stays beside its replacement under the first free name,
// where the user sees it.
bool keepBeside(const fs::path &aside, const fs::path &original, const FileSystem &fileSystem) {
    std::error_code error;
    for (int move = 0; move < besideAttempts; ++move) {
        const fs::path beside = ExtractOperation::uniqueURL(Url::fileUrl(original.string()), fileSystem).path();
        error = itemmove::moveNoReplace(aside, beside, fileSystem);
        if (!error) {
            Log::file().warning("Replaced item kept beside its replacement as " +
                                Log::fileToken(beside.filename().string()));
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
// only when the user allowed that, and otherwise kept beside. Whether it is gone from its hidden name.
bool discard(const fs::path &aside, const fs::path &original, bool mayDelete, const FileSystem &fileSystem) {
    if (!standsAt(aside)) {
        return true;
    }
    if (const auto trash = Trash::installed()) {
        const std::error_code error = trash->moveToTrash(aside, original, fileSystem);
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
    return keepBeside(aside, original, fileSystem);
}

} // namespace

std::error_code moveNoReplace(const fs::path &from, const fs::path &to, const FileSystem &fileSystem) {
    const std::error_code error = moveOnOneFileSystem(from, to, fileSystem);
    if (error == std::errc::cross_device_link) {
        return copyThenRemove(from, to, fileSystem);
    }
    return error;
}

bool replace(const fs::path &from, const fs::path &to, const FileSystem &fileSystem,
             const PermanentDeletion &mayDelete) {
    return moveSet({{from, to}}, {to}, fileSystem, mayDelete);
}

bool moveSet(const std::vector<Placement> &placements, const std::vector<fs::path> &replaced,
             const FileSystem &fileSystem, const PermanentDeletion &mayDelete) {
    // Asked before anything moves, so that a refusal leaves everything as it was.
    const auto trash = Trash::installed();
    StagingLedger::Replace plan;
    std::vector<bool> deletable;
    for (const auto &path : replaced) {
        const bool trashable = !standsAt(path) || (trash && trash->canTake(path));
        if (!trashable && !(mayDelete && mayDelete(path))) {
            return false;
        }
        plan.asides.push_back({Url::fileUrl(hiddenSibling(path).string()), Url::fileUrl(path.string())});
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
    for (const auto index : setAside) {
        allDiscarded =
            discard(plan.asides[index].aside.path(), replaced[index], deletable[index], fileSystem) && allDiscarded;
    }
    if (allDiscarded) {
        journal.settled();
    }
    return true;
}

bool settleInterrupted(const StagingLedger::Replace &replace, const FileSystem &fileSystem) {
    // A new item that already stands at its place has moved in.
    for (const auto &placement : replace.placements) {
        if (isOneFile(placement.from.path(), placement.to.path())) {
            ::unlink(placement.from.path().c_str());
        }
    }
    const auto movedIn = [](const StagingLedger::Replace::Placement &placement) {
        return !standsAt(placement.from.path()) && standsAt(placement.to.path());
    };
    const bool keepNew =
        !replace.turningBack && !replace.placements.empty() && std::ranges::all_of(replace.placements, movedIn);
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
        // An old item that still stands at its own name was never set aside, or is back.
        if (isOneFile(original, aside)) {
            ::unlink(aside.c_str());
        }
        if (!standsAt(aside)) {
            // Gone with its folder's drive perhaps: tried again later.
            settled = settled && standsAt(aside.parent_path());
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
        if (discard(aside, original, false, fileSystem)) {
            Log::file().info("Settled the replaced item of an ended run: " + token);
        } else {
            settled = false;
        }
    }
    return settled;
}

} // namespace kestro::itemmove
