#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/ProcessIdentity.h"
#include "KestroEngine/Staging.h"
#include "KestroEngine/StagingLedger.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/ScratchFolder.h"
#include "OperationTesting.h"
#include "PrivateTrash.h"
#include "Safety/ItemMove.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScratchFolder;

const ExecutionPlan sequential(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::sequential, "");

std::vector<std::string> namesLeftIn(const fs::path &folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator item(folder, error), end; !error && item != end; item.increment(error)) {
        names.push_back(item->path().filename().string());
    }
    return names;
}

// A process that has ended and been reaped.
ProcessIdentity endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    const auto identity = ProcessIdentity::of(child).value_or(ProcessIdentity{child, 1});
    ::waitpid(child, nullptr, 0);
    return identity;
}

// Every test records into a ledger of its own scratch folder.
class StagingLedgerTests : public ::testing::Test {
protected:
    void SetUp() override { StagingLedger::install(ledger); }
    void TearDown() override { StagingLedger::install(nullptr); }

    fs::path recordOf(const Staging &staging) const {
        return fs::path(ledger->folder().path()) /
               (staging.url.lastPathComponent().substr(Staging::prefix.size()) + ".json");
    }

    // A folder of the user's beside our staging: named like one, holding a file, perhaps a marker too.
    fs::path userFolder(const std::string &name, bool marked) const {
        scratch.write(fs::path("out") / name / "keep.txt", "the user's");
        if (marked) {
            scratch.write(
                fs::path("out") / name / Staging{Url::fileUrl((scratch / "out" / name).string())}.markerName(), "");
        }
        return scratch / "out" / name;
    }

    ScratchFolder scratch;
    std::shared_ptr<const StagingLedger> ledger =
        std::make_shared<StagingLedger>(Url::fileUrl((scratch / "ledger").string(), true));
};

TEST_F(StagingLedgerTests, AStagingFolderIsMarkedAndRecordedUntilItsCleanup) {
    fs::create_directory(scratch / "out");
    const Staging staging = Staging::make(Url::fileUrl((scratch / "out").string(), true));

    const fs::path folder = staging.url.path();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / staging.markerName())));
    const auto record = nlohmann::json::parse(readFile(recordOf(staging)));
    EXPECT_EQ(record.at("folder"), folder.string());
    EXPECT_EQ(record.at("pid"), ::getpid());
    EXPECT_EQ(record.at("startTime"), ProcessIdentity::current().startTime);

    staging.cleanup();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(recordOf(staging)));
}

TEST_F(StagingLedgerTests, AHardKilledExtractionLeavesNothingAfterTheSweepWhileTheUsersLookAlikesStay) {
    if (!fs::exists(testing::systemTool)) {
        GTEST_SKIP() << "no " << testing::systemTool;
    }
    scratch.write("input/a.txt", "alpha\n");
    scratch.write("input/docs/b.txt", std::string(100'000, 'b'));
    scratch.run("cd input && " + testing::systemTool.string() + " a -tzip ../archive.zip a.txt docs");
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
        hooks.resolveConflict = [&](const Url &) {
            (void)!::write(prompting[1], "?", 1);
            for (;;) {
                ::pause();
            }
            return ConflictDecision::cancel;
        };
        try {
            ExtractOperation::run(testing::sourceOf(archive), listing, plan, std::nullopt, hooks, {}, sequential,
                                  driver);
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(prompting[1]);
    char signal = 0;
    ASSERT_EQ(::read(prompting[0], &signal, 1), 1) << "the run ended before its prompt";
    ::close(prompting[0]);
    const auto killed = ProcessIdentity::of(run);
    ASSERT_TRUE(killed);
    ::kill(run, SIGKILL);
    ::waitpid(run, nullptr, 0);

    const auto left = testing::stagingFoldersBelow(scratch / "out");
    ASSERT_EQ(left.size(), 1U);
    const Url staging = Url::fileUrl(left.front().string(), true);
    const fs::path unmarked = userFolder(".kestro-extract-0A1B2C3D-0000-4000-8000-00000000000A", false);
    const fs::path unrecorded = userFolder(".kestro-extract-0A1B2C3D-0000-4000-8000-00000000000B", true);
    scratch.write("elsewhere/.kestro-extract-0A1B2C3D-0000-4000-8000-00000000000C/keep.txt", "the user's");
    scratch.write("elsewhere/.kestro-extract-0A1B2C3D-0000-4000-8000-00000000000C/"
                  ".kestro-staging-0A1B2C3D-0000-4000-8000-00000000000C",
                  "");
    const fs::path link = scratch / "out" / ".kestro-extract-0A1B2C3D-0000-4000-8000-00000000000C";
    fs::create_directory_symlink(scratch / "elsewhere/.kestro-extract-0A1B2C3D-0000-4000-8000-00000000000C", link);
    for (const auto &lookAlike : {unmarked, link}) {
        ledger->record(Url::fileUrl(lookAlike.string(), true), *killed);
    }

    ScopedLogCapture log;
    ledger->sweep();

    EXPECT_FALSE(fs::exists(fs::symlink_status(staging.path())));
    EXPECT_EQ(readFile(scratch / "out/a.txt"), "already here\n");
    for (const auto &lookAlike : {unmarked, unrecorded, link}) {
        EXPECT_EQ(readFile(lookAlike / "keep.txt"), "the user's") << lookAlike;
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(namesLeftIn(ledger->folder().path()).empty());
    EXPECT_TRUE(log.sink().contains("Removed the staging folder of an ended run: " + Log::fileToken(staging)));
}

TEST_F(StagingLedgerTests, OnlyTheStagingOfARunThatNoLongerRunsIsRemoved) {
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
        scratch.write(fs::path(staging.url.path()).lexically_relative(scratch.path()) / "part.bin", "partial");
        ledger->record(staging.url, run.owner);

        ledger->sweep();

        EXPECT_EQ(!fs::exists(staging.url.path()), run.removed) << run.name;
        EXPECT_EQ(!fs::exists(recordOf(staging)), run.removed) << run.name;
        staging.cleanup();
    }
}

// Signals once the item being replaced has been set aside, and then never moves the replacement in.
class StallingFileSystem : public FileSystem {
public:
    StallingFileSystem(fs::path staged, int signal) : staged_(std::move(staged)), signal_(signal) {}
    std::error_code renameNoReplace(const fs::path &from, const fs::path &to) const override {
        if (from == staged_) {
            (void)!::write(signal_, "!", 1);
            for (;;) {
                ::pause();
            }
        }
        return FileSystem::renameNoReplace(from, to);
    }

private:
    fs::path staged_;
    int signal_;
};

TEST_F(StagingLedgerTests, AHardKilledReplaceGetsTheUsersItemBackAtTheNextSweep) {
    const testing::PrivateTrash trash(scratch / "Trash");
    scratch.write("out/report/page.txt", "the user's");
    scratch.write("staging/report/page.txt", "new");
    int stalled[2];
    ASSERT_EQ(::pipe(stalled), 0);
    const pid_t run = ::fork();
    if (run == 0) {
        ::close(stalled[0]);
        try {
            itemmove::replace(scratch / "staging/report", scratch / "out/report",
                              StallingFileSystem(scratch / "staging/report", stalled[1]));
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(stalled[1]);
    char signal = 0;
    ASSERT_EQ(::read(stalled[0], &signal, 1), 1) << "the run ended before it set the item aside";
    ::close(stalled[0]);
    ::kill(run, SIGKILL);
    ::waitpid(run, nullptr, 0);
    ASSERT_FALSE(fs::exists(scratch / "out/report")) << "the item is set aside while the replace runs";

    ledger->sweep();

    EXPECT_EQ(namesLeftIn(scratch / "out"), std::vector<std::string>{"report"});
    EXPECT_EQ(readFile(scratch / "out/report/page.txt"), "the user's");
    EXPECT_TRUE(namesLeftIn(ledger->folder().path()).empty());
}

TEST_F(StagingLedgerTests, TheSweepSettlesWhatEndedRunsLeftBesideTheUsersItems) {
    const testing::PrivateTrash trash(scratch / "Trash");
    const ProcessIdentity ended = endedProcess();
    const auto url = [&](const std::string &relative) { return Url::fileUrl((scratch / relative).string()); };
    const std::string aside = ".kestro-extract-0A1B2C3D-0000-4000-8000-00000000001";

    // A set-aside item whose replacement was already in place goes to the Trash under its own name.
    scratch.write("out/" + aside + "1", "old");
    scratch.write("out/done.txt", "new");
    ledger->recordAside(url("out/" + aside + "1"), url("out/done.txt"), ended);
    // A folder made just before the run was killed, without its marker: removed only while empty.
    fs::create_directories(scratch / "out" / (aside + "2"));
    ledger->record(Url::fileUrl((scratch / "out" / (aside + "2")).string(), true), ended);
    // A folder on a drive that is not mounted now: its record waits for the drive.
    const Url unmounted = Url::fileUrl((scratch / "media/stick" / (aside + "3")).string(), true);
    ledger->record(unmounted, ended);

    ledger->sweep();

    EXPECT_EQ(namesLeftIn(scratch / "out"), std::vector<std::string>{"done.txt"});
    EXPECT_EQ(readFile(scratch / "out/done.txt"), "new");
    EXPECT_EQ(readFile(trash.files() / "done.txt"), "old");
    EXPECT_EQ(namesLeftIn(ledger->folder().path()),
              std::vector<std::string>{unmounted.lastPathComponent().substr(Staging::prefix.size()) + ".json"});
}

} // namespace
} // namespace kestro
