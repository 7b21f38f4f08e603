/*
 * Kills real child processes at chosen moments and checks that StagingLedger::sweep then settles
 * what they left: staging folders of ended runs go, items set aside by an unfinished replace come
 * back or reach the Trash, and the user's look-alikes stay. The fixture installs a ledger inside
 * its scratch folder, and forked children inherit it, so the parent can sweep what a child
 * recorded. A child signals its moment over a pipe and then waits for SIGKILL. Other tests write
 * records by hand under the identity of a process that has ended.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/ItemIdentity.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/ProcessIdentity.h"
#include "KestroEngine/Staging.h"
#include "KestroEngine/StagingLedger.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/PrivateTmpfs.h"
#include "KestroTesting/PrivateTrash.h"
#include "KestroTesting/RefusingMoves.h"
#include "KestroTesting/ScratchFolder.h"
#include "OperationTesting.h"
#include "Safety/ItemMove.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScratchFolder;

const ExecutionPlan sequential(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::sequential, "");

// Stops at the first error instead of throwing, so a folder that does not exist reads as empty.
// The names are sorted because a directory iterator gives them in no set order.
std::vector<std::string> namesLeftIn(const fs::path &folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator item(folder, error), end; !error && item != end; item.increment(error)) {
        names.push_back(item->path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

// A process that has ended and been reaped.
ProcessIdentity endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    // Read before waitpid, while the unreaped child still holds its process id. If nothing can be
    // read by then, the id with a start time of 1 stands in for it.
    const auto identity = ProcessIdentity::of(child).value_or(ProcessIdentity{child, 1});
    ::waitpid(child, nullptr, 0);
    return identity;
}

// Every test records into a ledger of its own scratch folder.
class StagingLedgerTests : public ::testing::Test {
protected:
    // Staging::make and the itemmove functions take no ledger argument, so the ledger to write to
    // is set for the whole process.
    void SetUp() override { StagingLedger::install(ledger); }
    // Uninstalls the ledger so that a later test does not record into a scratch folder that is
    // gone.
    void TearDown() override { StagingLedger::install(nullptr); }

    // A record is named after its staging folder: the part of the folder's name behind
    // Staging::prefix, with ".json" added.
    fs::path recordOf(const Staging &staging) const {
        return fs::path(ledger->folder().path()) /
               (staging.url.lastPathComponent().substr(Staging::prefix.size()) + ".json");
    }

    // A folder of the user's beside our staging: named like one, holding a file, perhaps a marker too.
    fs::path userFolder(const std::string &name, bool marked) const {
        scratch.write(fs::path("out") / name / "keep.txt", "the user's");
        if (marked) {
            // The marker's name is derived from this very folder, so a marked look-alike has the
            // right marker and differs from real staging only in having no record.
            scratch.write(
                fs::path("out") / name / Staging{Url::fileUrl((scratch / "out" / name).string())}.markerName(), "");
        }
        return scratch / "out" / name;
    }

    // Declared before the ledger, whose path is built from it.
    ScratchFolder scratch;
    std::shared_ptr<const StagingLedger> ledger =
        std::make_shared<StagingLedger>(Url::fileUrl((scratch / "ledger").string(), true));
};

TEST_F(StagingLedgerTests, AStagingFolderIsMarkedAndRecordedUntilItsCleanup) {
    fs::create_directory(scratch / "out");
    const Staging staging = Staging::make(Url::fileUrl((scratch / "out").string(), true));

    const fs::path folder = staging.url.path();
    // symlink_status does not follow links, so a link to a regular file would not pass for the
    // marker.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / staging.markerName())));
    const auto record = nlohmann::json::parse(readFile(recordOf(staging)));
    EXPECT_EQ(record.at("folder"), folder.string());
    // The record names its owner by process id and start time together. An id alone can be given
    // to another process later, which would make an ended run look alive.
    EXPECT_EQ(record.at("pid"), ::getpid());
    EXPECT_EQ(record.at("startTime"), ProcessIdentity::current().startTime);

    staging.cleanup();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(recordOf(staging)));
}

TEST_F(StagingLedgerTests, AHardKilledExtractionLeavesNothingAfterTheSweepWhileTheUsersLookAlikesStay) {
    ASSERT_TRUE(testing::systemToolInstalled());
    scratch.write("input/a.txt", "alpha\n");
    scratch.write("input/docs/b.txt", std::string(100'000, 'b'));
    scratch.run("cd input && " + testing::systemTool.string() + " a -tzip ../archive.zip a.txt docs");
    // The archive holds an a.txt too, so the ask policy has to prompt for it. The child is stopped
    // in that prompt.
    scratch.write("out/a.txt", "already here\n");
    const fs::path archive = scratch / "archive.zip";
    SevenZipDriver driver = testing::driverFor(testing::systemTool);
    const ListResult listing = ListOperation::run(testing::sourceOf(archive), std::nullopt, std::nullopt, {}, driver);
    const ExtractPlan plan{.archive = Url::fileUrl(archive.string()),
                           .destinationDirectory = Url::fileUrl((scratch / "out").string(), true),
                           .flattenedRoot = std::nullopt,
                           .selection = EntrySelection::all(),
                           .conflictPolicy = ConflictPolicy::ask,
                           .estimatedBytes = listing.tree.totalSize(),
                           .entryCount = listing.tree.fileCount()};

    // The run is killed while its conflict prompt waits, with everything extracted into its staging folder.
    int prompting[2];
    ASSERT_EQ(::pipe(prompting), 0);
    const pid_t run = ::fork();
    if (run == 0) {
        ::close(prompting[0]);
        ExtractHooks hooks;
        // Writes one byte to tell the parent that the prompt is open and then waits until it is
        // killed. The loop is needed because pause returns after a handled signal.
        hooks.resolveConflict = [&](const Url &) {
            (void)!::write(prompting[1], "?", 1);
            for (;;) {
                ::pause();
            }
            // Never reached; it gives the lambda its return type.
            return ConflictDecision::cancel;
        };
        // Nothing may escape from the child, and it leaves through _exit. Otherwise it would go on
        // running the parent's test code, and its copy of the scratch folder's destructor would
        // delete the files under test.
        try {
            ExtractOperation::run(testing::sourceOf(archive), listing, plan, std::nullopt, hooks, {}, sequential,
                                  driver);
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(prompting[1]);
    char signal = 0;
    // The parent has closed its own writing end, so a child that ends early makes read return 0
    // instead of waiting for good.
    ASSERT_EQ(::read(prompting[0], &signal, 1), 1) << "the run ended before its prompt";
    ::close(prompting[0]);
    // Must be taken before the kill and the wait, while the process can still be looked up. The
    // records planted below are given this identity.
    const auto killed = ProcessIdentity::of(run);
    ASSERT_TRUE(killed);
    ::kill(run, SIGKILL);
    ::waitpid(run, nullptr, 0);

    const auto left = testing::stagingFoldersBelow(scratch / "out");
    ASSERT_EQ(left.size(), 1U);
    const Url staging = Url::fileUrl(left.front().string(), true);
    // Each look-alike lacks one thing that real staging has: the first has no marker, the second
    // no record, and the link is no folder itself, though it leads to a marked one.
    const fs::path unmarked = userFolder(".kestro-extract-0A1B2C3D-0000-4000-8000-00000000000A", false);
    const fs::path unrecorded = userFolder(".kestro-extract-0A1B2C3D-0000-4000-8000-00000000000B", true);
    scratch.write("elsewhere/.kestro-extract-0A1B2C3D-0000-4000-8000-00000000000C/keep.txt", "the user's");
    scratch.write("elsewhere/.kestro-extract-0A1B2C3D-0000-4000-8000-00000000000C/"
                  ".kestro-staging-0A1B2C3D-0000-4000-8000-00000000000C",
                  "");
    const fs::path link = scratch / "out" / ".kestro-extract-0A1B2C3D-0000-4000-8000-00000000000C";
    fs::create_directory_symlink(scratch / "elsewhere/.kestro-extract-0A1B2C3D-0000-4000-8000-00000000000C", link);
    for (const auto &lookAlike : {unmarked, link}) {
        // Recorded under the killed run, so the sweep does come to these two and has to spare them
        // for the missing marker and for being a link.
        ledger->record(Url::fileUrl(lookAlike.string(), true), *killed);
    }

    ScopedLogCapture log;
    ledger->sweep();

    // Asks about the name itself and not a link's target, so a dangling link would still count as
    // present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(staging.path())));
    EXPECT_EQ(readFile(scratch / "out/a.txt"), "already here\n");
    for (const auto &lookAlike : {unmarked, unrecorded, link}) {
        EXPECT_EQ(readFile(lookAlike / "keep.txt"), "the user's") << lookAlike;
    }
    EXPECT_TRUE(fs::is_symlink(link));
    // The records of the spared look-alikes are dropped as well, so later sweeps do not come back
    // to them.
    EXPECT_TRUE(namesLeftIn(ledger->folder().path()).empty());
    EXPECT_TRUE(log.sink().contains("Removed the staging folder of an ended run: " + Log::fileToken(staging)));
}

TEST_F(StagingLedgerTests, OnlyTheStagingOfARunThatNoLongerRunsIsRemoved) {
    // The second case below keeps this process id but adds 1 to the start time. The id is in use,
    // yet no running process matches the pair, so the sweep has to compare both and remove the
    // folder.
    const ProcessIdentity self = ProcessIdentity::current();
    const struct {
        const char *name;
        ProcessIdentity owner;
        bool removed;
    } cases[] = {
        {"this very run", self, false},
        {"a later process given the ended run's id", {self.pid, self.startTime + 1}, true},
        {"a run whose process is gone", endedProcess(), true},
    };
    fs::create_directory(scratch / "out");
    for (const auto &run : cases) {
        const Staging staging = Staging::make(Url::fileUrl((scratch / "out").string(), true));
        // Puts a file into the folder, so the sweep has to remove contents and not just an empty
        // folder. The path is made relative because scratch.write takes paths below the scratch
        // folder.
        scratch.write(fs::path(staging.url.path()).lexically_relative(scratch.path()) / "part.bin", "partial");
        // Staging::make has already recorded this process as the owner; recording the same folder
        // again puts the case's owner in its place.
        ledger->record(staging.url, run.owner);

        ledger->sweep();

        EXPECT_EQ(!fs::exists(staging.url.path()), run.removed) << run.name;
        // Folder and record share one fate: a record without its folder would be useless, and a
        // folder without its record would never be swept.
        EXPECT_EQ(!fs::exists(recordOf(staging)), run.removed) << run.name;
        // Clears the folder of the case that the sweep rightly kept.
        staging.cleanup();
    }
}

// Here `signal` is the writing end of a pipe and not a signal number. One byte tells the parent
// that the moment has come, and the loop holds the process there until SIGKILL.
[[noreturn]] void stall(int signal) {
    (void)!::write(signal, "!", 1);
    for (;;) {
        ::pause();
    }
}

// Stops a run for good at one chosen move, once it has signalled that it got there; a move out of the folder
// "staging" may also be made to cross file systems.
class StallingFileSystem : public FileSystem {
public:
    using Moment = std::function<bool(const fs::path &from, const fs::path &to)>;
    StallingFileSystem(Moment moment, int signal, bool acrossFileSystems = false)
        : moment_(std::move(moment)), signal_(signal), acrossFileSystems_(acrossFileSystems) {}
    // The moment is tested before anything is moved, so the disk is left as it was just before the
    // chosen rename.
    std::error_code renameNoReplace(const fs::path &from, const fs::path &to) const override {
        if (moment_(from, to)) {
            stall(signal_);
        }
        // Only a source directly inside a folder named "staging" gets this answer. The later
        // rename from the hidden copy to its target therefore still works as usual.
        if (acrossFileSystems_ && from.parent_path().filename() == "staging") {
            return std::make_error_code(std::errc::cross_device_link);
        }
        return FileSystem::renameNoReplace(from, to);
    }

private:
    Moment moment_;
    int signal_;
    bool acrossFileSystems_;
};

// Answers as NFS does, without the no-replace rename, and stops a run for good once a chosen move has given its
// file the second name and not yet removed the first.
class StallingAfterLinking : public testing::RefusingMoves {
public:
    StallingAfterLinking(StallingFileSystem::Moment moment, int signal) : moment_(std::move(moment)), signal_(signal) {}
    // Stalls only after the link has been made, so one file stands under both names at the kill. A
    // failed link is passed on without stopping.
    std::error_code hardLink(const fs::path &from, const fs::path &to) const override {
        const std::error_code error = FileSystem::hardLink(from, to);
        if (!error && moment_(from, to)) {
            stall(signal_);
        }
        return error;
    }

private:
    StallingFileSystem::Moment moment_;
    int signal_;
};

// Runs `work` in a child process and kills it hard once it signals that it is stopped where the test wants it;
// whether it got there before it ended.
bool killedMidway(const std::function<void(int signal)> &work) {
    // The child writes into stalled[1] when it is in place, and the parent waits on stalled[0].
    int stalled[2];
    if (::pipe(stalled) != 0) {
        ADD_FAILURE() << "no pipe";
        return false;
    }
    const pid_t run = ::fork();
    if (run == 0) {
        ::close(stalled[0]);
        try {
            work(stalled[1]);
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(stalled[1]);
    char signal = 0;
    // True only when the byte arrived. If `work` returned or threw, the child's exit closes the
    // last writing end and read gives 0. The kill and the wait follow in both cases, so no child
    // is left behind.
    const bool reached = ::read(stalled[0], &signal, 1) == 1;
    ::close(stalled[0]);
    ::kill(run, SIGKILL);
    ::waitpid(run, nullptr, 0);
    return reached;
}

// Wraps the check in a void function, as ASSERT_TRUE requires. A failure here returns from this
// helper only; the calling test goes on.
void killMidway(const std::function<void(int signal)> &work) {
    ASSERT_TRUE(killedMidway(work)) << "the run ended before the moment it was to be killed at";
}

// Items set aside and unfinished copies carry the same name prefix as staging folders, so this one
// test recognises them all.
bool isHidden(const fs::path &path) {
    return path.filename().string().starts_with(Staging::prefix);
}

TEST_F(StagingLedgerTests, AHardKilledReplaceGetsTheUsersItemBackAtTheNextSweep) {
    const testing::PrivateTrash trash(scratch / "Trash");
    scratch.write("out/report/page.txt", "the user's");
    scratch.write("staging/report/page.txt", "new");
    killMidway([&](int signal) {
        // Stops at the rename that would bring the new folder in. By then the old one has its
        // hidden name, which the assertion after the kill confirms.
        const StallingFileSystem stalling(
            [&](const fs::path &from, const fs::path &) { return from == scratch / "staging/report"; }, signal);
        itemmove::replace(scratch / "staging/report", scratch / "out/report", stalling, {});
    });
    ASSERT_FALSE(fs::exists(scratch / "out/report")) << "the item is set aside while the replace runs";

    ledger->sweep();

    // The replacement never got its name, so the old folder must come back, with nothing hidden
    // left beside it.
    EXPECT_EQ(namesLeftIn(scratch / "out"), std::vector<std::string>{"report"});
    EXPECT_EQ(readFile(scratch / "out/report/page.txt"), "the user's");
    EXPECT_TRUE(namesLeftIn(ledger->folder().path()).empty());
}

TEST_F(StagingLedgerTests, AVolumeSetReplaceKilledMidwayIsSettledAsASet) {
    // What settles a set is whether its last new part has its name in place. If it has, the sweep
    // finishes the replace and trashes the old parts; if not, it puts the old parts back and
    // returns the new ones to staging. The two cases without the no-replace rename stop while a
    // file has two names at once.
    const struct {
        const char *label;
        // The same condition serves both file systems below; it is asked before a rename in one
        // and after a hard link in the other.
        std::function<bool(const fs::path &from, const fs::path &to)> moment;
        bool withoutNoReplaceRename;
        bool newSetStays;
    } cases[] = {
        {"killed while the new parts move in",
         [](const fs::path &from, const fs::path &) {
             return from.filename() == "set.002" && from.parent_path().filename() == "staging";
         },
         false, false},
        {"killed while the old parts go to the Trash",
         [](const fs::path &, const fs::path &to) { return to.parent_path().filename() == "files"; }, false, true},
        {"killed after the last new part got its name in place, before it left staging",
         [](const fs::path &from, const fs::path &) {
             return from.filename() == "set.002" && from.parent_path().filename() == "staging";
         },
         true, true},
        {"killed after an old part got its hidden name, before it left its own",
         [](const fs::path &from, const fs::path &) {
             return from.filename() == "set.002" && from.parent_path().filename() == "out";
         },
         true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const ScratchFolder run;
        const testing::PrivateTrash trash(run / "Trash");
        // Three old parts against two new ones: set.003 has no successor, so it must either go to
        // the Trash with the others or come back with them.
        for (const auto *name : {"set.001", "set.002", "set.003"}) {
            run.write(fs::path("out") / name, std::string("old ") + name);
        }
        run.write("staging/set.001", "new set.001");
        run.write("staging/set.002", "new set.002");
        const fs::path out = run / "out";
        killMidway([&](int signal) {
            const StallingFileSystem stalling(c.moment, signal);
            // Both file systems are built, and the case's flag picks the one that moveSet gets.
            const StallingAfterLinking linking(c.moment, signal);
            itemmove::moveSet({{run / "staging/set.001", out / "set.001"}, {run / "staging/set.002", out / "set.002"}},
                              {out / "set.001", out / "set.002", out / "set.003"},
                              c.withoutNoReplaceRename ? static_cast<const FileSystem &>(linking) : stalling, {});
        });

        ledger->sweep();

        if (c.newSetStays) {
            EXPECT_EQ(namesLeftIn(out), (std::vector<std::string>{"set.001", "set.002"}));
            EXPECT_EQ(readFile(out / "set.001"), "new set.001");
            EXPECT_EQ(readFile(out / "set.002"), "new set.002");
            // The Trash move cut short keeps its info file's name, so the names there may differ.
            std::vector<std::string> trashed;
            for (const auto &name : namesLeftIn(trash.files())) {
                trashed.push_back(readFile(trash.files() / name));
            }
            // Sorted by contents, since the names in the Trash are not fixed.
            std::ranges::sort(trashed);
            EXPECT_EQ(trashed, (std::vector<std::string>{"old set.001", "old set.002", "old set.003"}));
        } else {
            EXPECT_EQ(namesLeftIn(out), (std::vector<std::string>{"set.001", "set.002", "set.003"}));
            for (const auto *name : {"set.001", "set.002", "set.003"}) {
                EXPECT_EQ(readFile(out / name), std::string("old ") + name);
            }
            // In the first case set.001 had already moved into place, so finding it here shows
            // that the sweep took it back out.
            EXPECT_EQ(namesLeftIn(run / "staging"), (std::vector<std::string>{"set.001", "set.002"}));
            EXPECT_TRUE(namesLeftIn(trash.files()).empty());
        }
        EXPECT_TRUE(namesLeftIn(ledger->folder().path()).empty());
    }
}

// Stops a run for good just before, or just after, its Nth rename (into hiding, into place, into a Trash), once it
// has signalled that it got there.
class StoppingAtRename : public FileSystem {
public:
    StoppingAtRename(int stopAt, bool after, int signal) : stopAt_(stopAt), after_(after), signal_(signal) {}
    // Counts the renames of one object. Each child builds its own, so the count starts at 0 for
    // each run; with stopAt 2 and `after` set, the second rename is carried out and the process
    // stops right behind it.
    std::error_code renameNoReplace(const fs::path &from, const fs::path &to) const override {
        const bool stopping = ++renames_ == stopAt_;
        if (stopping && !after_) {
            stall(signal_);
        }
        const auto error = FileSystem::renameNoReplace(from, to);
        if (stopping) {
            stall(signal_);
        }
        return error;
    }

private:
    int stopAt_;
    bool after_;
    int signal_;
    // Mutable because the overridden method is const.
    mutable int renames_ = 0;
};

// Everything below `folder` by relative path: a file's contents, "/" for a folder.
using Tree = std::map<std::string, std::string>;
// A folder is entered as "/", and this is also how the test's write helper tells folders from
// files, so no file in these trees may have "/" as its contents.
Tree treeOf(const fs::path &folder) {
    Tree tree;
    for (const auto &item : fs::recursive_directory_iterator(folder)) {
        tree[item.path().lexically_relative(folder).string()] = item.is_directory() ? "/" : readFile(item.path());
    }
    return tree;
}

// Gives each top-level item without its own name, because the Trash may store it under another: a
// file becomes a tree with the single key "", a folder the tree below it. Sorting makes the
// comparison independent of directory order.
std::vector<Tree> itemsIn(const fs::path &folder) {
    std::vector<Tree> items;
    for (const auto &item : fs::directory_iterator(folder)) {
        items.push_back(item.is_directory() ? treeOf(item.path()) : Tree{{"", readFile(item.path())}});
    }
    std::ranges::sort(items);
    return items;
}

// Sweeps after a kill before and after each rename in turn, for a file, a folder and a volume set,
// first on one file system and then with the data on another one than the home Trash. After each
// sweep the output must be all old or all new, with no old item lost, doubled or cut.
TEST_F(StagingLedgerTests, AReplaceKilledAtAnyRenameLeavesEveryOldItemOnceAndWholeAfterTheSweep) {
    const struct {
        const char *label;
        Tree old;
        Tree staged;
        std::vector<std::string> placed;
    } replaces[] = {
        {"a file", {{"report.pdf", "old report"}}, {{"report.pdf", "new report"}}, {"report.pdf"}},
        {"a folder",
         {{"docs", "/"}, {"docs/a.txt", "old a"}, {"docs/sub", "/"}, {"docs/sub/b.txt", "old b"}},
         {{"docs", "/"}, {"docs/e.txt", "new"}},
         {"docs"}},
        {"a volume set whose first part holds the new first part's bytes",
         {{"v.7z.001", "part one"}, {"v.7z.002", "old two"}, {"v.7z.003", "old three"}},
         {{"v.7z.001", "part one"}, {"v.7z.002", "new two"}},
         {"v.7z.001", "v.7z.002"}},
    };
    const auto write = [](const ScratchFolder &run, const fs::path &folder, const Tree &tree) {
        fs::create_directories(run / folder);
        for (const auto &[name, contents] : tree) {
            if (contents == "/") {
                fs::create_directories(run / folder / name);
            } else {
                run.write(folder / name, contents);
            }
        }
    };
    // The second round mounts a separate file system for the data, so an old item cannot reach the
    // home Trash by a rename and has to be copied there.
    for (const bool homeTrashCopy : {false, true}) {
        for (const auto &replace : replaces) {
            int moments = 0;
            // Has no fixed end, as the number of renames differs from case to case. With three
            // renames, stopAt 1 to 3 give six moments and stopAt 4 gives none; then 6 < 8 ends the
            // loop.
            for (int stopAt = 1;; ++stopAt) {
                for (const bool after : {false, true}) {
                    SCOPED_TRACE(std::string(replace.label) + (homeTrashCopy ? ", through the home-Trash copy" : "") +
                                 (after ? ", killed after rename " : ", killed before rename ") +
                                 std::to_string(stopAt));
                    const ScratchFolder run;
                    // Declared after `run`, so the mount is released before the scratch folder
                    // around it is deleted.
                    std::unique_ptr<testing::PrivateTmpfs> otherDisk;
                    fs::path data = run / "home";
                    if (homeTrashCopy) {
                        otherDisk = std::make_unique<testing::PrivateTmpfs>(run / "data");
                        data = run / "data";
                        // A file where its own Trash would be made: the home Trash takes copies.
                        run.write(fs::path("data") / (".Trash-" + std::to_string(::getuid())), "");
                    }
                    const testing::PrivateTrash trash(run / "Trash");
                    write(run, data / "out", replace.old);
                    write(run, data / "staging", replace.staged);
                    const fs::path out = data / "out";
                    std::map<std::string, ino_t> oldInodes;
                    std::vector<Tree> oldItems;
                    std::vector<itemmove::Placement> placements;
                    std::vector<fs::path> replaced;
                    for (const auto &item : fs::directory_iterator(out)) {
                        // Inodes are noted before the replace because contents cannot tell the
                        // sets apart: the old and the new v.7z.001 both hold "part one".
                        oldInodes[item.path().filename().string()] = ItemIdentity::at(item.path())->inode;
                        replaced.push_back(item.path());
                    }
                    oldItems = itemsIn(out);
                    for (const auto &name : replace.placed) {
                        placements.push_back({data / "staging" / name, out / name});
                    }
                    // False means that the child finished its replace with fewer renames than
                    // stopAt. Nothing was interrupted then, so there is nothing to sweep and the
                    // moment is not counted.
                    if (!killedMidway([&](int signal) {
                            itemmove::moveSet(placements, replaced, StoppingAtRename(stopAt, after, signal), {});
                        })) {
                        continue;
                    }
                    ++moments;

                    ledger->sweep();

                    const Tree now = treeOf(out);
                    if (now == replace.old) {
                        // Old items that are back must be the original files and not copies, which
                        // the unchanged inode shows.
                        for (const auto &[name, inode] : oldInodes) {
                            EXPECT_EQ(ItemIdentity::at(out / name)->inode, inode) << name << " is the user's own";
                        }
                        EXPECT_TRUE(namesLeftIn(trash.files()).empty());
                    } else {
                        EXPECT_EQ(now, replace.staged) << "the set is all old or all new";
                        // Compared without names but with multiplicity, so an item trashed twice,
                        // or only half copied, fails.
                        EXPECT_EQ(itemsIn(trash.files()), oldItems) << "each old item once in the Trash, whole";
                    }
                    std::vector<std::string> infoFiles;
                    for (const auto &name : namesLeftIn(trash.files())) {
                        infoFiles.push_back(name + ".trashinfo");
                    }
                    // Each item under "files" needs its partner under "info". An info file left
                    // over from a Trash move that was cut short would make this list longer.
                    EXPECT_EQ(namesLeftIn(run / "Trash/info"), infoFiles) << "an info file for each item, no other";
                    EXPECT_TRUE(namesLeftIn(ledger->folder().path()).empty());
                }
                if (moments < 2 * stopAt) {
                    break;
                }
            }
            // Guards against a loop that hardly ran. Each rename gives up to two moments, so more
            // than four means that at least three renames were reached.
            EXPECT_GT(moments, 4) << replace.label;
        }
    }
}

TEST_F(StagingLedgerTests, ACopyAcrossFileSystemsKilledBeforeItsLastStepLeavesNothingHidden) {
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "a file");
        const ScratchFolder run;
        run.write(folder ? "staging/item/inside.txt" : "staging/item", "new");
        fs::create_directory(run / "out");
        killMidway([&](int signal) {
            // The first rename, out of "staging", is answered as crossing file systems, so the
            // item is copied to a hidden name beside its target. The moment then matches the last
            // step, the rename from that hidden name.
            const StallingFileSystem stalling([&](const fs::path &from, const fs::path &) { return isHidden(from); },
                                              signal, true);
            itemmove::moveNoReplace(run / "staging/item", run / "out/item", stalling);
        });
        // Proves that the kill left a copy behind; otherwise the empty folder after the sweep
        // would show nothing.
        ASSERT_EQ(namesLeftIn(run / "out").size(), 1U) << "the copy stands hidden beside its target";

        ledger->sweep();

        EXPECT_TRUE(namesLeftIn(run / "out").empty());
        // The source is still whole, because it may be removed only once the copy has its final
        // name. The sweep can therefore drop the copy without losing data.
        EXPECT_EQ(readFile(run / (folder ? "staging/item/inside.txt" : "staging/item")), "new");
        EXPECT_TRUE(namesLeftIn(ledger->folder().path()).empty());
    }
}

TEST_F(StagingLedgerTests, TheSweepSettlesWhatEndedRunsLeftBesideTheUsersItems) {
    const testing::PrivateTrash trash(scratch / "Trash");
    const ProcessIdentity ended = endedProcess();
    const auto url = [&](const std::string &relative) { return Url::fileUrl((scratch / relative).string()); };
    // One digit short on purpose: each use below adds its own last digit, 1 to 4, to complete the
    // id.
    const std::string hidden = ".kestro-extract-0A1B2C3D-0000-4000-8000-00000000001";

    // A replace whose replacement was already in place: the old item goes to the Trash under its own name.
    scratch.write("out/" + hidden + "1", "old");
    // staging/done.txt is never created, so the record reads as a replacement that has left
    // staging and stands in place.
    scratch.write("out/done.txt", "new");
    (void)ledger->recordReplace(
        Uuid::random(),
        {{{url("out/" + hidden + "1"), url("out/done.txt")}}, {{url("staging/done.txt"), url("out/done.txt")}}}, ended);
    // A folder made just before the run was killed, without its marker: removed only while empty.
    fs::create_directories(scratch / "out" / (hidden + "2"));
    ledger->record(Url::fileUrl((scratch / "out" / (hidden + "2")).string(), true), ended);
    // A folder on a drive that is not mounted now: its record waits for the drive.
    const Url unmounted = Url::fileUrl((scratch / "media/stick" / (hidden + "3")).string(), true);
    // Nothing exists at media/stick, so the sweep cannot tell whether the folder is gone or just
    // out of reach.
    ledger->record(unmounted, ended);
    // Names claimed by a move without the no-replace rename whose source still stands: the empty folder and the
    // copy still without permissions are the run's own; a folder whose source has moved in is the user's now.
    scratch.write("staging/claimed/inside.txt", "still in staging");
    fs::create_directories(scratch / "out/claimed");
    // A claim names the target first and then the source. This source still exists, so the move
    // did not happen and the empty target is the run's to remove.
    ledger->recordClaim(Uuid::random(), url("out/claimed"), url("staging/claimed"), ended);
    scratch.write("staging/copied.txt", "still in staging");
    scratch.write("out/copied.txt", "half");
    // The missing permissions mark the copy as unfinished, which lets the sweep remove it although
    // it has contents.
    fs::permissions(scratch / "out/copied.txt", fs::perms::none);
    ledger->recordClaim(Uuid::random(), url("out/copied.txt"), url("staging/copied.txt"), ended);
    fs::create_directories(scratch / "out/moved");
    // staging/moved does not exist, which means that the move went through. The folder stays even
    // though it is empty, unlike out/claimed.
    ledger->recordClaim(Uuid::random(), url("out/moved"), url("staging/moved"), ended);
    // A hidden copy of a folder, without any marker.
    scratch.write("out/" + hidden + "4/inside.txt", "copy");
    // Recorded as a copy and not as a staging folder, so it is removed with its contents although
    // it has no marker.
    ledger->recordCopy(url("out/" + hidden + "4"), ended);

    ledger->sweep();

    EXPECT_EQ(namesLeftIn(scratch / "out"), (std::vector<std::string>{"done.txt", "moved"}));
    EXPECT_EQ(readFile(scratch / "out/done.txt"), "new");
    EXPECT_EQ(readFile(trash.files() / "done.txt"), "old");
    // Only the record of the unmounted folder is left; the other six are settled and dropped.
    EXPECT_EQ(namesLeftIn(ledger->folder().path()),
              std::vector<std::string>{unmounted.lastPathComponent().substr(Staging::prefix.size()) + ".json"});
}

TEST_F(StagingLedgerTests, AnEndedReplacesRecordStaysUntilNothingItHidVanishesWithIt) {
    const ProcessIdentity ended = endedProcess();
    const std::string hidden = ".kestro-extract-0A1B2C3D-0000-4000-8000-00000000002";
    const struct {
        const char *label;
        // Makes what the run left and returns its record.
        std::function<StagingLedger::Replace(const ScratchFolder &run)> arrange;
        // Applied to the record file's modification time, so that old age can be tested without
        // waiting.
        int recordAgeDays;
        // What "out" holds after the sweep, by name; none when the record must still wait.
        std::optional<std::vector<std::pair<std::string, std::string>>> out;
        std::vector<std::string> stagingLeft;
        std::vector<std::string> trashLeft;
    } cases[] = {
        {"its folder's parent has been missing for 91 days",
         [&](const ScratchFolder &run) {
             const auto url = [&](const std::string &name) {
                 return Url::fileUrl((run / "media/stick" / name).string());
             };
             // Neither the hidden item nor its parent folder exists, so the sweep can settle
             // nothing. Even at 91 days the record must stay, as it is what still leads to the old
             // item.
             return StagingLedger::Replace{{{url(hidden + "1"), url("docs")}}, {{url(hidden + "9/docs"), url("docs")}}};
         },
         91,
         std::nullopt,
         {},
         {}},
        {"a volume set copied in without hard links, cut short before the first part left staging",
         [&](const ScratchFolder &run) {
             StagingLedger::Replace replace;
             for (const std::string part : {"1", "2", "3"}) {
                 run.write("out/" + hidden + part, "old set.00" + part);
                 // The identity is read from the hidden file itself, so the sweep can check that
                 // it puts back the very item the run set aside.
                 replace.asides.push_back({Url::fileUrl((run / "out" / (hidden + part)).string()),
                                           Url::fileUrl((run / "out" / ("set.00" + part)).string()),
                                           ItemIdentity::at(run / "out" / (hidden + part))});
             }
             for (const std::string part : {"1", "2"}) {
                 run.write("staging/set.00" + part, "new set.00" + part);
                 // Records the identity of the staged file. The out/set.001 written below has the
                 // same bytes but is another file, so it does not count as the placed part.
                 replace.placements.push_back({Url::fileUrl((run / "staging" / ("set.00" + part)).string()),
                                               Url::fileUrl((run / "out" / ("set.00" + part)).string()),
                                               ItemIdentity::at(run / "staging" / ("set.00" + part))});
             }
             // The copy is not the item recorded: it goes to the Trash, so that the old part can come back.
             run.write("out/set.001", "new set.001");
             return replace;
         },
         0,
         std::vector<std::pair<std::string, std::string>>{
             {"set.001", "old set.001"}, {"set.002", "old set.002"}, {"set.003", "old set.003"}},
         {"set.001", "set.002"},
         {"set.001"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const ScratchFolder run;
        const testing::PrivateTrash trash(run / "Trash");
        const Uuid id = Uuid::random();
        // recordReplace returns a value that tests true on failure, so false here means that the
        // record was written.
        ASSERT_FALSE(ledger->recordReplace(id, c.arrange(run), ended));
        const fs::path record = fs::path(ledger->folder().path()) / (id.text() + ".json");
        // Sets the age in hours: 24 * 91 = 2,184 for the first case, and 0 for the second.
        fs::last_write_time(record, fs::file_time_type::clock::now() - std::chrono::hours(24 * c.recordAgeDays));

        ledger->sweep();

        // The record must be gone exactly when the case expects a settled folder. One that still
        // waits is unlinked at the end of the round, so the next case starts with an empty ledger.
        EXPECT_EQ(fs::exists(record), !c.out.has_value());
        if (c.out) {
            std::vector<std::string> names;
            for (const auto &[name, contents] : *c.out) {
                names.push_back(name);
                EXPECT_EQ(readFile(run / "out" / name), contents) << name;
            }
            EXPECT_EQ(namesLeftIn(run / "out"), names);
            // The new parts are still in staging: the sweep undoes the set in the output folder
            // but does not throw away what was to be moved in.
            EXPECT_EQ(namesLeftIn(run / "staging"), c.stagingLeft);
            EXPECT_EQ(namesLeftIn(trash.files()), c.trashLeft);
        }
        ::unlink(record.c_str());
    }
}

TEST_F(StagingLedgerTests, AMissingSetAsideItemIsPutBackOnceItsDriveReturns) {
    const std::string hidden = ".kestro-extract-0A1B2C3D-0000-4000-8000-000000000031";
    fs::create_directories(scratch / "out");
    const auto url = [&](const std::string &name) { return Url::fileUrl((scratch / "out" / name).string()); };
    // Neither the hidden item nor the new one is on disk, and "docs" is missing too, as if their
    // drive were away.
    ASSERT_FALSE(ledger->recordReplace(Uuid::random(), {{{url(hidden), url("docs")}}, {{url(".s/docs"), url("docs")}}},
                                       endedProcess()));
    ledger->sweep();
    // The first sweep must keep the record even though the folder "out" itself exists. Dropping it
    // would leave the item hidden when it turns up again.
    ASSERT_EQ(namesLeftIn(ledger->folder().path()).size(), 1U);

    // Makes the set-aside folder appear under its recorded name, so the second sweep can give it
    // back its own name.
    scratch.write("out/" + hidden + "/page.txt", "the user's");
    ledger->sweep();

    EXPECT_EQ(readFile(scratch / "out/docs/page.txt"), "the user's");
    EXPECT_TRUE(namesLeftIn(ledger->folder().path()).empty());
}

TEST_F(StagingLedgerTests, AReplaceThatCannotBeRecordedMovesNothing) {
    const testing::PrivateTrash trash(scratch / "Trash");
    // A file where the ledger's folder would be: no record can be written.
    scratch.write("ledger", "");
    scratch.write("out/report/page.txt", "the user's");
    scratch.write("staging/report/page.txt", "new");

    // The record has to be written before the first move. As this fails, replace throws while both
    // items are still in their places.
    EXPECT_THROW(itemmove::replace(scratch / "staging/report", scratch / "out/report", FileSystem::standard(), {}),
                 fs::filesystem_error);

    // Exactly one name, so the old folder was not given a hidden one either.
    EXPECT_EQ(namesLeftIn(scratch / "out"), std::vector<std::string>{"report"});
    EXPECT_EQ(readFile(scratch / "out/report/page.txt"), "the user's");
    EXPECT_EQ(readFile(scratch / "staging/report/page.txt"), "new");
    EXPECT_TRUE(namesLeftIn(trash.files()).empty());
}

} // namespace
} // namespace kestro
