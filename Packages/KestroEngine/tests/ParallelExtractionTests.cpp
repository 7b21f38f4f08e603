#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "EngineTestPaths.h"
#include "KestroCore/ArchiveError.h"
#include "KestroEngine/ArchiveWorkerSettings.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/ListOperation.h"
#include "KestroTesting/ScratchFolder.h"
#include "OperationTesting.h"
#include "Operations/ParallelExtraction.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScratchFolder;

// The two plans differ only in their first argument, so a difference in outcome comes from the
// number of workers.
const ExecutionPlan oneWorker(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::pipelined, "");
const ExecutionPlan fourWorkers(4, 1, 1, ExecutionPlan::IOStrategy::pipelined, "");

// Every item below `root` with its kind, permissions and contents or link target.
std::map<std::string, std::string> contentsOf(const fs::path &root) {
    std::map<std::string, std::string> items;
    for (const auto &item : fs::recursive_directory_iterator(root)) {
        const auto status = fs::symlink_status(item.path());
        std::ostringstream description;
        description << std::oct << static_cast<unsigned>(status.permissions()) << ' ';
        if (fs::is_symlink(status)) {
            description << "link " << fs::read_symlink(item.path()).string();
        } else if (fs::is_directory(status)) {
            description << "folder";
        } else {
            // An empty file inserts no characters, which sets the stream's failbit. Anything
            // written to the description after this would be lost for such a file.
            description << "file " << std::ifstream(item.path(), std::ios::binary).rdbuf();
        }
        items.emplace(item.path().lexically_relative(root).generic_string(), description.str());
    }
    return items;
}

// The stand-in workers this process runs.
std::size_t standInWorkers() {
    std::size_t count = 0;
    for (const auto &process : fs::directory_iterator("/proc")) {
        std::error_code error;
        std::ifstream stat(process.path() / "stat");
        std::string pid;
        std::string name;
        std::string state;
        pid_t parent = 0;
        if (stat >> pid >> name >> state >> parent && parent == ::getpid() &&
            fs::read_symlink(process.path() / "exe", error) == fs::path(kestro::testing::standInWorkerPath())) {
            ++count;
        }
    }
    return count;
}

using testing::eventually;

class ParallelExtractionTests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::systemToolInstalled());
        // Sizes on both sides of the read block, so that shares mix files the writer thread takes and files it
        // does not.
        for (int index = 0; index < 24; ++index) {
            // For example, file5 goes to part1 with 485,015 bytes of 'f' and mode 0640. Each file
            // has its own letter, so contents written to the wrong file show up in the comparison.
            // file0 comes out empty.
            const auto name = "input/docs/part" + std::to_string(index % 4) + "/file" + std::to_string(index);
            scratch.write(name, std::string(static_cast<std::size_t>(index) * 97'003 % 2'500'000,
                                            static_cast<char>('a' + index)));
            fs::permissions(scratch / name, index % 3 == 0 ? fs::perms(0755) : fs::perms(0640));
        }
        scratch.write("input/docs/empty", "");
    }

    ListResult list(const fs::path &archive) {
        return ListOperation::run(testing::sourceOf(archive), std::nullopt, std::nullopt, {}, driver);
    }

    // Tests that only ask for shares pass "-" as the folder, since nothing is extracted with that
    // plan.
    ExtractPlan planFor(const fs::path &archive, const ListResult &listing, const std::string &into) const {
        return {.archive = Url::fileUrl(archive.string()),
                .destinationDirectory = Url::fileUrl((scratch / into).string(), true),
                .flattenedRoot = std::nullopt,
                .selection = EntrySelection::all(),
                .conflictPolicy = ConflictPolicy::rename,
                .estimatedBytes = listing.tree.totalSize(),
                .entryCount = listing.tree.fileCount()};
    }

    struct Run {
        JobResult result;
        JobProgress lastProgress;
        bool reportedOnlyOnItsThread = true;
    };

    // The hook refers to locals of this method, which works because the extraction runs to its end
    // before the method returns.
    Run extract(const fs::path &archive, const ListResult &listing, const std::string &into,
                const ExecutionPlan &execution) {
        Run run;
        const auto thread = std::this_thread::get_id();
        ExtractHooks hooks;
        hooks.progress = [&](const JobProgress &progress) {
            run.lastProgress = progress;
            // Once false it stays false, so a single report from another thread is enough to fail
            // the test.
            run.reportedOnlyOnItsThread = run.reportedOnlyOnItsThread && std::this_thread::get_id() == thread;
        };
        run.result = ExtractOperation::run(testing::sourceOf(archive), listing, planFor(archive, listing, into),
                                           std::nullopt, hooks, {}, execution, driver);
        return run;
    }

    // The archives here are far smaller than the work that makes one more worker pay off.
    static ArchiveWorkerSettings withLeastShare(std::int64_t weight) {
        ArchiveWorkerSettings settings = ArchiveWorkerSettings::current();
        settings.minimumShareWeight = weight;
        return settings;
    }

    ScratchFolder scratch;
    SevenZipDriver driver = testing::driverFor(testing::systemTool);
    // Lasts for the whole test, so that even these small archives are shared out. Tests that need
    // other settings open a further scope on top.
    const ArchiveWorkerSettings::Scope smallShares{withLeastShare(1)};
};

TEST_F(ParallelExtractionTests, SeveralWorkersGiveTheTreeOfOne) {
    struct Case {
        std::string name;
        std::string command;
        bool split; // whether the selection is shared among workers at all
    };
    // The order matters, as all commands work in the same input folder: the link made for
    // links.zip is still in docs when repeated.zip is packed, and must not be there yet for
    // plain.zip.
    const std::vector<Case> cases{
        {"plain.zip", "zip -qr ../plain.zip docs", true},
        // One pass judges links against the finished tree; a name given twice keeps the archive's order.
        {"links.zip", "ln -sf part1/file1 docs/link && zip -qry ../links.zip docs", false},
        {"repeated.zip", "bsdtar --format zip -cf ../repeated.zip docs docs/part2/file2", false},
    };
    for (const auto &[name, command, split] : cases) {
        SCOPED_TRACE(name);
        scratch.run("cd input && " + command);
        const auto archive = scratch / name;
        const ListResult listing = list(archive);
        const auto shares = ParallelExtraction::shares(listing, planFor(archive, listing, "-"), 4);
        ASSERT_EQ(shares.has_value(), split);
        if (shares) {
            EXPECT_GE(shares->size(), 2U);
        }

        // Each run gets its own destination, so neither meets files of the other and has to
        // rename.
        const Run single = extract(archive, listing, name + ".one", oneWorker);
        const Run several = extract(archive, listing, name + ".four", fourWorkers);

        EXPECT_EQ(contentsOf(scratch / (name + ".four")), contentsOf(scratch / (name + ".one")));
        EXPECT_EQ(several.result.succeededEntries, single.result.succeededEntries);
        EXPECT_EQ(several.result.bytesWritten, single.result.bytesWritten);
        EXPECT_TRUE(several.result.failures.empty());
        EXPECT_EQ(several.lastProgress, single.lastProgress);
        EXPECT_TRUE(several.reportedOnlyOnItsThread);
        EXPECT_TRUE(testing::stagingFoldersBelow(scratch.path()).empty());
    }
}

TEST_F(ParallelExtractionTests, OneMoreWorkerOnlyForEnoughWork) {
    scratch.run("cd input && zip -qr ../plain.zip docs");
    const auto archive = scratch / "plain.zip";
    const ListResult listing = list(archive);
    const ExtractPlan plan = planFor(archive, listing, "-");
    // Computed from the listing, so that the limits below sit exactly around what this archive
    // weighs.
    std::int64_t weight = 0; // the data, and 64 KiB for each entry
    for (const auto &entry : listing.tree.entries()) {
        weight += entry.size + 64 * 1024;
    }
    struct Case {
        std::int64_t leastShare;
        std::size_t fewestShares; // 0: left to one worker
        std::size_t mostShares;
    };
    // A least share of weight + 1 is more than the whole archive, so nothing is split. Half the
    // weight allows exactly two shares. With 1 the weight no longer limits anything, and the four
    // workers asked for are the upper bound.
    for (const auto &[leastShare, fewest, most] : {Case{weight + 1, 0, 0}, Case{weight / 2, 2, 2}, Case{1, 2, 4}}) {
        SCOPED_TRACE(leastShare);
        const ArchiveWorkerSettings::Scope settings(withLeastShare(leastShare));
        const auto shares = ParallelExtraction::shares(listing, plan, 4);
        const std::size_t count = shares ? shares->size() : 0;
        EXPECT_GE(count, fewest);
        EXPECT_LE(count, most);
    }
}

TEST_F(ParallelExtractionTests, AShareThatEndsTheJobEndsItAsOneWorkerWould) {
    scratch.run("cd input && zip -qr -P secret ../locked.zip docs");
    const auto archive = scratch / "locked.zip";
    const ListResult listing = list(archive);
    const ExtractPlan plan = planFor(archive, listing, "out");
    // Without a split, both runs below would take the same path and the comparison would prove
    // nothing.
    ASSERT_TRUE(ParallelExtraction::shares(listing, plan, 4));
    const auto extractWith = [&](const ExecutionPlan &execution) {
        return testing::thrownBy([&] {
            ExtractOperation::run(testing::sourceOf(archive), listing, plan, std::string("wrong"), {}, {}, execution,
                                  driver);
        });
    };

    // Both runs use the same plan and destination, so the check for "out" at the end covers the
    // two of them.
    const auto single = extractWith(oneWorker);
    const auto several = extractWith(fourWorkers);

    // Two runs that threw nothing would also compare equal, so an error must be present first.
    ASSERT_TRUE(single);
    EXPECT_EQ(several, single);
    EXPECT_FALSE(fs::exists(scratch / "out"));
    EXPECT_TRUE(testing::stagingFoldersBelow(scratch.path()).empty());
}

TEST_F(ParallelExtractionTests, CancelEndsEveryWorker) {
    scratch.run("cd input && zip -qr ../plain.zip docs");
    const auto archive = scratch / "plain.zip";
    const ListResult listing = list(archive);
    const ExtractPlan plan = planFor(archive, listing, "out");
    const auto shares = ParallelExtraction::shares(listing, plan, 4);
    ASSERT_TRUE(shares);

    // Workers that never answer: the extraction can only end by ending each of them.
    ArchiveWorkerSettings silent = ArchiveWorkerSettings::current();
    silent.executable = kestro::testing::standInWorkerPath();
    silent.arguments = {"silent"};
    // Far longer than the 60 seconds waited below, so a stall cannot be what ends the workers.
    silent.stallLimit = 1h;
    const ArchiveWorkerSettings::Scope settings(silent);
    // Declared before the future, whose destructor waits for the task: both must outlive the task
    // that refers to them.
    JobControl control;
    std::stop_source cancel;
    auto ended = std::async(std::launch::async, [&] {
        const JobControl::Scope scope({&control, cancel.get_token()});
        return testing::thrownBy([&] {
            ExtractOperation::run(testing::sourceOf(archive), listing, plan, std::nullopt, {}, {}, fourWorkers, driver);
        });
    });
    // The stop is requested only once there is one running worker per share, so that there is
    // something to end in each of them.
    ASSERT_TRUE(eventually([&] { return standInWorkers() == shares->size(); }));
    cancel.request_stop();

    ASSERT_EQ(ended.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(ended.get(), ArchiveError::cancelled());
    // Checked at once, without waiting: the workers must be gone by the time the extraction has
    // thrown.
    EXPECT_EQ(standInWorkers(), 0U);
    EXPECT_TRUE(testing::stagingFoldersBelow(scratch.path()).empty());
}

} // namespace
} // namespace kestro
