/*
 * Keeps one small JSON file for each piece of unfinished work on disk, so that a later run can
 * undo or finish what a killed one left. The record methods write such a file with the owner's
 * process identity, and strike deletes it once the work is over. sweep reads the files back
 * through decode, passes over those whose owner still lives, and hands the rest to settle in the
 * order of their kinds. A record goes only when its work is settled, is unusable, or has stayed
 * out of reach for too long, so a failed attempt is repeated by the next sweep.
 */
#include "KestroEngine/StagingLedger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestroEngine/Staging.h"
#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Json.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/UniqueFd.h"
#include "Safety/ItemMove.h"
#include "Safety/TrashEntry.h"
#include "Safety/TreeRemoval.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view recordExtension = ".json";

// Guards the pointer below, not the ledger it points to. installed hands out a shared pointer, so
// a caller's ledger stays alive even when another is installed meanwhile.
std::mutex installedMutex;
std::shared_ptr<const StagingLedger> installedLedger;

// One sweep at a time in this process: the launch and every drain of the inbox start one.
std::mutex sweepMutex;

// A name taken at the target for an item that still stands at the source; undoClaim decides by
// whether both are there.
struct Claim {
    Url target;
    Url source;
};

// One record: a staging folder, a hidden copy, a claim, a way into a Trash or a replace. Records are settled in this
// order, so that a claim is undone while its source is still there, a replace sees what reached the Trash, and new
// items are taken back into staging before it goes.
struct LedgerRecord {
    // sweep sorts by the value of this enumeration, so moving an enumerator changes the order in
    // which records are settled.
    enum class Kind { claim, trashing, replace, copy, staging };
    Kind kind = Kind::staging;
    ProcessIdentity owner;
    // The staging folder or hidden copy.
    std::optional<Url> folder;
    // decode fills the member that belongs to the kind, and settle dereferences it without a test.
    // A new kind must be added in both places.
    std::optional<Claim> claim;
    std::optional<StagingLedger::Trashing> trashing;
    StagingLedger::Replace replace;
};

// "<UUID>.json" for the folder ".kestro-extract-<UUID>".
std::string recordName(const Url &staging) {
    // The name is derived from the folder alone, so strike finds the file without keeping anything
    // from record, and sweep can check a file's name against its contents. A folder without the
    // prefix gives its whole name.
    std::string name = staging.lastPathComponent();
    if (name.starts_with(Staging::prefix)) {
        name.erase(0, Staging::prefix.size());
    }
    return name + std::string(recordExtension);
}

// For records of work that has no staging name of its own: whoever wrote the record must keep the
// id to strike it.
std::string recordName(const Uuid &id) {
    return id.text() + std::string(recordExtension);
}

// Throws when the key is missing or of another type; decode catches that and gives the record up
// as a whole.
Url pathUrl(const nlohmann::json &document, std::string_view key) {
    return Url::fileUrl(json::readRequired<std::string>(document, key));
}

ItemIdentity requiredIdentity(const nlohmann::json &document) {
    return {json::readRequired<std::uint64_t>(document, "device"), json::readRequired<std::uint64_t>(document, "inode")};
}

// The inode alone tells whether an identity was stored. An inode without a device throws, so half
// an identity makes the record unusable and is not taken for none.
std::optional<ItemIdentity> readIdentity(const nlohmann::json &document) {
    if (!document.contains("inode")) {
        return std::nullopt;
    }
    return requiredIdentity(document);
}

// These keys are the ones that requiredIdentity reads, so both must change together.
nlohmann::json identityFields(const ItemIdentity &identity) {
    return {{"device", identity.device}, {"inode", identity.inode}};
}

// The two identities lie in objects of their own, as both use the keys device and inode and would
// overwrite each other side by side.
StagingLedger::Trashing decodeTrashing(const nlohmann::json &document) {
    return {pathUrl(document, "trashing"),
            requiredIdentity(document.at("itemIdentity")),
            pathUrl(document, "trashed"),
            requiredIdentity(document.at("arriving")),
            pathUrl(document, "infoFile"),
            json::readRequired<std::string>(document, "infoText")};
}

// Without an identity no key is written at all, which is what readIdentity takes as none.
nlohmann::json withIdentity(nlohmann::json document, const std::optional<ItemIdentity> &identity) {
    if (identity) {
        document.update(identityFields(*identity));
    }
    return document;
}

// Both arrays must be present, though either may be empty: at throws for a missing key, and decode
// then drops the record.
StagingLedger::Replace decodeReplace(const nlohmann::json &document) {
    StagingLedger::Replace replace;
    for (const auto &aside : document.at("asides")) {
        replace.asides.push_back({pathUrl(aside, "aside"), pathUrl(aside, "original"), readIdentity(aside)});
    }
    for (const auto &placement : document.at("placements")) {
        replace.placements.push_back({pathUrl(placement, "from"), pathUrl(placement, "to"), readIdentity(placement)});
    }
    replace.turningBack = json::readRequired<bool>(document, "turningBack");
    return replace;
}

// Gives nothing for text that is not a usable record. The parser is told not to throw, so broken
// JSON comes back as a discarded value, which is no object; missing or mistyped fields throw later
// and are caught below.
std::optional<LedgerRecord> decode(const std::string &contents) {
    const auto document = nlohmann::json::parse(contents, nullptr, false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    try {
        LedgerRecord record;
        record.owner = {json::readRequired<pid_t>(document, "pid"),
                        json::readRequired<std::uint64_t>(document, "startTime")};
        // The kind is told by which key is there, not by a field of its own. The order matters for
        // records with a folder key: one that also has original is an item set aside, and only one
        // without it reaches the last branch as a staging folder.
        if (document.contains("claim")) {
            record.kind = LedgerRecord::Kind::claim;
            record.claim = Claim{pathUrl(document, "claim"), pathUrl(document, "source")};
        } else if (document.contains("trashing")) {
            record.kind = LedgerRecord::Kind::trashing;
            record.trashing = decodeTrashing(document);
        } else if (document.contains("asides")) {
            record.kind = LedgerRecord::Kind::replace;
            record.replace = decodeReplace(document);
        } else if (document.contains("original")) {
            // An item set aside on its own, as earlier versions recorded it.
            record.kind = LedgerRecord::Kind::replace;
            record.replace.asides.push_back({pathUrl(document, "folder"), pathUrl(document, "original")});
        } else if (document.contains("copy")) {
            record.kind = LedgerRecord::Kind::copy;
            record.folder = Url::fileUrl(json::readRequired<std::string>(document, "copy"));
        } else {
            record.folder = Url::fileUrl(json::readRequired<std::string>(document, "folder"), true);
        }
        return record;
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
}

// Must be called before anything else that can set errno, logging included.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

// A file whose time cannot be read counts as not old, so the doubt keeps the record. A time in the
// future gives a negative age and is not old either.
bool isOlderThan(const fs::path &file, int days) {
    std::error_code error;
    const auto modified = fs::last_write_time(file, error);
    return !error && fs::file_time_type::clock::now() - modified > std::chrono::hours(24 * days);
}

// Tells an item that is gone from one that cannot be seen now, as on a volume that is not mounted:
// in the second case the folder above it is missing too.
bool isReachable(const fs::path &folder) {
    return ::access(folder.c_str(), F_OK) == 0;
}

// Whether the record is settled: the folder removed, already gone, or not ours and left alone. A folder that could
// not be removed, or whose parent cannot be reached, keeps its record for a later try.
bool removeIfOurs(const Url &staging) {
    const fs::path path = staging.path();
    const std::string name = path.filename().string();
    const std::string token = Log::fileToken(staging);
    // A record is only text from a file, so its path must be absolute, or it would depend on the
    // working directory, and its name must bear the staging prefix before anything is removed.
    if (!path.is_absolute() || !name.starts_with(Staging::prefix)) {
        Log::file().warning("Recorded staging folder left alone, not ours: " + token);
        return true;
    }
    const UniqueFd parent(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isOpen()) {
        return false;
    }
    // From here on everything goes through descriptors: the folder is opened by name in its held
    // parent and not through a link, so that exchanging a path component later does not lead the
    // removal elsewhere.
    const UniqueFd folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen()) {
        if (errno != ENOENT) {
            Log::file().warning("Recorded staging folder left alone, not a folder: " + token);
        }
        return true;
    }
    struct stat marker {};
    const std::string markerName = Staging{staging}.markerName();
    if (::fstatat(folder.get(), markerName.c_str(), &marker, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(marker.st_mode)) {
        // A run killed between making the folder and its marker leaves it empty; anything inside is not ours.
        if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0) {
            Log::file().info("Removed the empty staging folder of an ended run: " + token);
        } else {
            Log::file().warning("Recorded staging folder left alone, no marker: " + token);
        }
        return true;
    }
    // The contents go first, as a folder can only be removed empty. If the folder has vanished by
    // then, that counts as removed.
    std::error_code error = treeremoval::removeContents(folder.get());
    if (!error && ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        error = lastError();
    }
    if (error) {
        Log::file().error("Staging folder of an ended run not removed: " + token, loggedError(error));
        return false;
    }
    Log::file().info("Removed the staging folder of an ended run: " + token);
    return true;
}

// A hidden copy bears a staging name of its own making, so whatever stands there (a file, a link, a folder) is
// removed; a folder through its own descriptors.
bool removeCopy(const Url &copy) {
    const fs::path path = copy.path();
    const std::string name = path.filename().string();
    const std::string token = Log::fileToken(copy);
    // The prefix is the only proof asked for here; unlike a staging folder, a copy has no marker.
    if (!path.is_absolute() || !name.starts_with(Staging::prefix)) {
        Log::file().warning("Recorded copy left alone, not ours: " + token);
        return true;
    }
    const UniqueFd parent(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isOpen()) {
        return false;
    }
    std::error_code error;
    // Tried as a file or link first, which spares a look at its type: the call does not remove a
    // folder, so only what it refuses is opened as one.
    if (::unlinkat(parent.get(), name.c_str(), 0) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        const UniqueFd folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.isOpen()) {
            error = lastError();
        } else {
            error = treeremoval::removeContents(folder.get());
        }
        // Reached only for a folder, and skipped when its contents could not be removed, so that
        // the first error is the one logged.
        if (!error && ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            error = lastError();
        }
    }
    if (error) {
        Log::file().error("Copy of an ended run not removed: " + token, loggedError(error));
        return false;
    }
    Log::file().info("Removed the copy of an ended run: " + token);
    return true;
}

// A claim whose source still stands never finished: the empty folder claiming the name, or the copy still without
// permissions, is the run's own and goes. Anything else at the target is left alone.
bool undoClaim(const Claim &claim) {
    const fs::path target = claim.target.path();
    struct stat status {};
    // The second call overwrites the status, so the tests below look at the target; the source
    // only has to exist. When either is missing there is nothing to undo, and the record is
    // settled if the target's folder can be seen, or else kept.
    if (::lstat(claim.source.path().c_str(), &status) != 0 || ::lstat(target.c_str(), &status) != 0) {
        return isReachable(target.parent_path());
    }
    // Both removals are narrow: rmdir fails on a folder that holds anything, and a file goes only
    // with permissions 0000. One with 0600 stays, as it may already be the finished item.
    const bool removed = S_ISDIR(status.st_mode) ? ::rmdir(target.c_str()) == 0
                                                 : S_ISREG(status.st_mode) && (status.st_mode & 07777) == 0 &&
                                                       ::unlink(target.c_str()) == 0;
    if (removed) {
        Log::file().info("Removed what an ended run had begun at " + Log::fileToken(claim.target));
    }
    return true;
}

// True means that the record can go, false that a later sweep is to try again.
bool settle(const LedgerRecord &record, StagingLedger::SweepReport &report) {
    switch (record.kind) {
    case LedgerRecord::Kind::claim:
        return undoClaim(*record.claim);
    case LedgerRecord::Kind::trashing:
        return trashentry::settleInterrupted(*record.trashing);
    case LedgerRecord::Kind::replace:
        return itemmove::settleInterrupted(record.replace, FileSystem::standard(), report);
    case LedgerRecord::Kind::copy:
        return removeCopy(*record.folder);
    case LedgerRecord::Kind::staging:
        return removeIfOurs(*record.folder);
    }
    return true;
}

// The folder is made on demand. The file is replaced in one step, so a second record under the
// same id takes the place of the first without a moment in which neither is there. The error is
// logged here and also returned, for callers that must not go on without a record.
std::error_code writeRecord(const Url &folder, const std::string &name, const nlohmann::json &document,
                            std::string_view failure) {
    const auto &fileSystem = FileSystem::standard();
    std::error_code error = fileSystem.createFolders(folder.path());
    if (!error) {
        error = fileSystem.replaceAtomically(fs::path(folder.path()) / name, json::compactText(document));
    }
    if (error) {
        Log::file().error(std::string(failure), loggedError(error));
    }
    return error;
}

// A process id is used again after its process ends; with the start time beside it, a new process
// with the same id is not taken for the owner.
nlohmann::json ownerFields(nlohmann::json document, const ProcessIdentity &owner) {
    document["pid"] = owner.pid;
    document["startTime"] = owner.startTime;
    return document;
}

} // namespace

StagingLedger::StagingLedger(Url folder) : folder_(std::move(folder)) {}

// A null ledger uninstalls: installed then returns null, and callers such as Staging go on without
// records.
void StagingLedger::install(std::shared_ptr<const StagingLedger> ledger) {
    const std::lock_guard lock(installedMutex);
    installedLedger = std::move(ledger);
}

std::shared_ptr<const StagingLedger> StagingLedger::installed() {
    const std::lock_guard lock(installedMutex);
    return installedLedger;
}

// Must come before the folder is made. A failure to write is only logged, and the work goes on
// without the record; the same holds for recordCopy and recordClaim.
void StagingLedger::record(const Url &staging, ProcessIdentity owner) const {
    writeRecord(folder_, recordName(staging), ownerFields({{"folder", staging.path()}}, owner),
                "Staging folder not recorded; a crash would leave it behind");
}

// The key copy, in place of folder, is what makes decode choose the removal without a marker.
void StagingLedger::recordCopy(const Url &hidden, ProcessIdentity owner) const {
    writeRecord(folder_, recordName(hidden), ownerFields({{"copy", hidden.path()}}, owner),
                "Copy not recorded; a crash would leave it behind");
}

void StagingLedger::recordClaim(const Uuid &id, const Url &target, const Url &source, ProcessIdentity owner) const {
    writeRecord(folder_, recordName(id), ownerFields({{"claim", target.path()}, {"source", source.path()}}, owner),
                "Claimed name not recorded; a crash would leave it taken");
}

// Both arrays are written even when empty, since decode knows a replace by its asides key and
// requires placements. The error goes back to the caller, who can stop before anything is moved.
std::error_code StagingLedger::recordReplace(const Uuid &id, const Replace &replace, ProcessIdentity owner) const {
    auto asides = nlohmann::json::array();
    for (const auto &aside : replace.asides) {
        asides.push_back(
            withIdentity({{"aside", aside.aside.path()}, {"original", aside.original.path()}}, aside.identity));
    }
    auto placements = nlohmann::json::array();
    for (const auto &placement : replace.placements) {
        placements.push_back(
            withIdentity({{"from", placement.from.path()}, {"to", placement.to.path()}}, placement.identity));
    }
    return writeRecord(
        folder_, recordName(id),
        ownerFields({{"asides", asides}, {"placements", placements}, {"turningBack", replace.turningBack}}, owner),
        "Replace not recorded");
}

// Every field here is required on reading, so a record lacking one would be dropped as unusable
// and never settled.
std::error_code StagingLedger::recordTrashing(const Uuid &id, const Trashing &trashing, ProcessIdentity owner) const {
    return writeRecord(folder_, recordName(id),
                       ownerFields({{"trashing", trashing.item.path()},
                                    {"itemIdentity", identityFields(trashing.itemIdentity)},
                                    {"trashed", trashing.trashed.path()},
                                    {"arriving", identityFields(trashing.arriving)},
                                    {"infoFile", trashing.infoFile.path()},
                                    {"infoText", trashing.infoText}},
                                   owner),
                       "Way into the Trash not recorded");
}

// A record already gone is no error, so striking twice does no harm.
void StagingLedger::strike(const Url &staging) const {
    const fs::path record = fs::path(folder_.path()) / recordName(staging);
    if (::unlink(record.c_str()) != 0 && errno != ENOENT) {
        Log::file().error("Staging record not removed", loggedError(lastError()));
    }
}

void StagingLedger::strike(const Uuid &id) const {
    const fs::path record = fs::path(folder_.path()) / recordName(id);
    if (::unlink(record.c_str()) != 0 && errno != ENOENT) {
        Log::file().error("Staging record not removed", loggedError(lastError()));
    }
}

// Works in three passes: list the files, read and sort out the records, then settle those of ended
// runs. The lock is held throughout, so two sweeps never settle the same record at once in this
// process.
StagingLedger::SweepReport StagingLedger::sweep() const {
    const std::lock_guard lock(sweepMutex);
    SweepReport report;
    // Without the process table no run can be told ended, not even this one.
    if (!ProcessIdentity::of(::getpid())) {
        return report;
    }
    std::vector<fs::path> files;
    std::error_code error;
    // The names are collected before any file is unlinked, so the folder does not change under the
    // iterator. A folder that does not exist sets the error and leaves the list empty.
    for (fs::directory_iterator item(folder_.path(), error), end; !error && item != end; item.increment(error)) {
        const std::string name = item->path().filename().string();
        // Hidden names are records still being written.
        if (!name.starts_with('.') && name.ends_with(recordExtension)) {
            files.push_back(item->path());
        }
    }
    std::vector<std::pair<fs::path, LedgerRecord>> ended;
    for (const auto &path : files) {
        std::string contents;
        // readFile returns an error code: a record that cannot be read now is passed over and
        // stays for the next sweep, unlike one that reads but does not decode.
        if (FileSystem::standard().readFile(path, contents)) {
            continue;
        }
        const auto record = decode(contents);
        // A staging folder or copy whose record names another folder than its own file does is not acted on.
        const bool misnamed =
            record && (record->kind == LedgerRecord::Kind::staging || record->kind == LedgerRecord::Kind::copy) &&
            recordName(*record->folder) != path.filename().string();
        if (!record || misnamed) {
            Log::file().warning("Unusable staging record dropped");
            ::unlink(path.c_str());
        } else if (!record->owner.isAlive()) {
            ended.emplace_back(path, *record);
        }
    }
    // Ordering across all records matters, not just within one run; being stable, the sort leaves
    // records of one kind in the order they were listed.
    std::ranges::stable_sort(ended, {}, [](const auto &entry) { return entry.second.kind; });
    for (const auto &[path, record] : ended) {
        bool settled = settle(record, report);
        // A replace's record may be all that leads to the user's item it hid, so no age ends it.
        if (!settled && record.kind != LedgerRecord::Kind::replace && isOlderThan(path, unreachableRecordDays)) {
            Log::file().warning("Staging record unreachable for too long, dropped");
            settled = true;
        }
        // The file goes only after the work is done. A crash between the two leaves a record whose
        // work is finished, so each way of settling has to accept that it finds nothing left to
        // do.
        if (settled) {
            ::unlink(path.c_str());
        }
    }
    return report;
}

} // namespace kestro
