/*
 * Tests JoinOperation, which finds the numbered parts of a split file and concatenates them into
 * one output. PartsFixture writes parts with predictable contents and builds the matching plan;
 * the tests then scan or run it and look at the result, the folder and the error. Many of them
 * compare the folder before and after, because a refused or cancelled join must leave neither
 * output nor staging folder behind.
 */
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KestroTesting/PrivateTrash.h"

#include "KestroEngine/JobControl.h"
#include "KestroEngine/JoinOperation.h"
#include "KestroTesting/ScratchFolder.h"
#include "VolumeFixtures.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;
using testing::holdsStagingFolder;
using testing::ScratchFolder;
using testing::sortedNamesIn;

// Parts "backup.7z.001" ... in one folder, each holding its own number's text repeated.
struct PartsFixture {
    ScratchFolder scratch;
    std::string joined;

    // Part n holds n copies of the letter n places after 'a': part 1 is "b", part 2 is "cc", part
    // 10 is "kkkkkkkkkk". Length and letter both differ between parts, so a wrong order or a
    // dropped part shows in the joined text. Numbers in absent count from 1.
    explicit PartsFixture(int count, std::vector<int> absent = {}) {
        for (int index = 1; index <= count; ++index) {
            const std::string text = std::string(static_cast<std::size_t>(index), char('a' + index));
            if (std::find(absent.begin(), absent.end(), index) == absent.end()) {
                scratch.write(name(index), text);
            }
            // Absent parts are added too, so joined describes the complete set even when some
            // files were not written.
            joined += text;
        }
    }
    static std::string name(int index) {
        std::string number = std::to_string(index);
        // Pads to three digits: 1 becomes "001" and 10 becomes "010". The min keeps the unsigned
        // subtraction from wrapping around for numbers longer than three digits.
        return "backup.7z." + std::string(3 - std::min<std::size_t>(3, number.size()), '0') + number;
    }
    Url url(const std::string &name) const { return Url::fileUrl((scratch / name).string()); }
    JoinPlan plan(OutputConflictPolicy policy = OutputConflictPolicy::ask) const {
        // No output is named, so the join derives it from the first part: "backup.7z.001" gives
        // "backup.7z".
        return {url(name(1)), std::nullopt, policy};
    }
};

TEST(JoinOperation, ScansAndJoinsTheSetInNumericOrder) {
    PartsFixture fixture(10);
    // The number 11 would continue the set, but the base name differs, so the scan must still stop
    // at ten parts.
    fixture.scratch.write("other.7z.011", "not ours");

    const auto scan = JoinOperation::scan(fixture.url("backup.7z.001"));
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->parts.size(), 10u);
    EXPECT_EQ(scan->parts[1], (JoinPart{"backup.7z.002", 2}));
    EXPECT_EQ(scan->parts[9], (JoinPart{"backup.7z.010", 10}));
    // 1 + 2 + ... + 10 = 55 bytes.
    EXPECT_EQ(scan->totalBytes(), 55);
    EXPECT_TRUE(scan->isComplete());

    const JobResult result = JoinOperation::run(fixture.plan());
    EXPECT_EQ(result.succeededEntries, 10);
    EXPECT_EQ(result.outputURLs, std::vector<Url>{fixture.url("backup.7z")});
    EXPECT_EQ(result.bytesWritten, 55);
    EXPECT_EQ(testing::readFile(fixture.scratch / "backup.7z"), fixture.joined);
    EXPECT_EQ(testing::readFile(fixture.scratch / "backup.7z.010"), "kkkkkkkkkk"); // parts stay untouched
}

TEST(JoinOperation, MissingPartsAreReportedBeforeAnythingIsWritten) {
    // Parts 1 and 4 are on disk. Part 4 reveals the gap, so the scan lists part 2 without a size
    // and totals 1 + 4 = 5 bytes.
    PartsFixture fixture(4, {2, 3});

    const auto scan = JoinOperation::scan(fixture.url("backup.7z.001"));
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->parts[1], (JoinPart{"backup.7z.002", std::nullopt}));
    EXPECT_FALSE(scan->isComplete());
    EXPECT_EQ(scan->totalBytes(), 5);

    const auto before = sortedNamesIn(fixture.scratch.path());
    EXPECT_EQ(errorOf([&] { JoinOperation::run(fixture.plan()); }),
              ArchiveError::missingVolume({"backup.7z.002", "backup.7z.003"}));
    // The names are unchanged after the error, so the missing parts were noticed before an output
    // was created.
    EXPECT_EQ(sortedNamesIn(fixture.scratch.path()), before);
}

TEST(JoinOperation, FilesOutsideAJoinableSetAreRefused) {
    ScratchFolder scratch;
    // Both RAR volumes exist, so the refusal below comes from the kind of set and not from a
    // missing volume.
    for (const char *name : {"a.part1.rar", "a.part2.rar", "plain.txt"}) {
        scratch.write(name, "x");
    }
    for (const char *name : {"a.part1.rar", "plain.txt"}) {
        SCOPED_TRACE(name);
        const Url url = Url::fileUrl((scratch / name).string());
        EXPECT_FALSE(JoinOperation::scan(url));
        EXPECT_EQ(errorOf([&] { JoinOperation::run(JoinPlan(url, std::nullopt, OutputConflictPolicy::ask)); }),
                  ArchiveError::unsupportedFormat(name));
    }
}

TEST(JoinOperation, OutputIsNeverOneOfTheParts) {
    PartsFixture fixture(3);
    fs::create_directory(fixture.scratch / "links");
    fs::create_symlink(fixture.scratch / "backup.7z.002", fixture.scratch / "links" / "alias");
    // Three ways to name a part: directly, through "./" and through a symbolic link in another
    // folder. Comparing path strings would catch just the first, so the check has to look at which
    // file the path leads to.
    for (const std::string output : {"backup.7z.001", "./backup.7z.003", "links/alias"}) {
        // Rename is tried as well: the join must refuse here too, not move on to a free name.
        for (const auto policy : {OutputConflictPolicy::replace, OutputConflictPolicy::rename}) {
            SCOPED_TRACE(output);
            const auto before = sortedNamesIn(fixture.scratch.path());
            const JoinPlan plan(fixture.url("backup.7z.001"), fixture.url(output), policy);
            EXPECT_EQ(errorOf([&] { JoinOperation::run(plan); }),
                      ArchiveError::engineFailed(EngineID::libarchive, -1, "output is a part of the set"));
            EXPECT_EQ(sortedNamesIn(fixture.scratch.path()), before);
            // Part 2 is the target of the alias, so writing through the link would have changed
            // this text.
            EXPECT_EQ(testing::readFile(fixture.scratch / "backup.7z.002"), "cc");
        }
    }
}

TEST(JoinOperation, ATakenOutputNameFollowsThePolicy) {
    struct Case {
        OutputConflictPolicy policy;
        std::optional<ConflictDecision> answer;
        std::string expectedName;
        std::string expectedOld; // what stands under the taken name afterwards
    };
    // "bcc" is the join of the two parts, "b" and "cc". Where the new file gets the name "backup
    // (1).7z", the old one must keep both its name and its text.
    const Case cases[] = {
        {OutputConflictPolicy::rename, std::nullopt, "backup (1).7z", "old"},
        {OutputConflictPolicy::replace, std::nullopt, "backup.7z", "bcc"},
        {OutputConflictPolicy::ask, ConflictDecision::rename, "backup (1).7z", "old"},
        {OutputConflictPolicy::ask, ConflictDecision::overwrite, "backup.7z", "bcc"},
    };
    const testing::ScratchFolder trashFolder;
    const testing::PrivateTrash trash(trashFolder / "Trash");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expectedName);
        PartsFixture fixture(2);
        fixture.scratch.write("backup.7z", "old");
        VolumeHooks hooks;
        // Without an answer the hook stays unset, so the rename and replace policies must settle
        // the conflict by themselves.
        if (c.answer) {
            hooks.resolveOutputConflict = [&](const Url &) { return *c.answer; };
        }
        const JobResult result = JoinOperation::run(fixture.plan(c.policy), hooks);
        EXPECT_EQ(result.outputURLs, std::vector<Url>{fixture.url(c.expectedName)});
        EXPECT_EQ(testing::readFile(fixture.scratch / c.expectedName), "bcc");
        EXPECT_EQ(testing::readFile(fixture.scratch / "backup.7z"), c.expectedOld);
    }
}

TEST(JoinOperation, APartThatIsALinkIsNotFollowed) {
    PartsFixture fixture(3);
    fixture.scratch.write("elsewhere/secret", "not a part");
    // The link takes the name of part 2 and leads to a readable file. Following it would let the
    // join succeed with foreign text in the output.
    fs::remove(fixture.scratch / "backup.7z.002");
    fs::create_symlink(fixture.scratch / "elsewhere/secret", fixture.scratch / "backup.7z.002");

    const auto error = errorOf([&] { JoinOperation::run(fixture.plan()); });

    ASSERT_TRUE(error);
    EXPECT_EQ(error->caseName(), "engineFailed") << error->diagnostics();
    EXPECT_FALSE(fs::exists(fixture.scratch / "backup.7z"));
    EXPECT_FALSE(holdsStagingFolder(fixture.scratch.path()));
}

TEST(JoinOperation, CancelledOrRefusedJoinsLeaveNoOutputAndNoStagingFolder) {
    struct Case {
        const char *what;
        bool cancelWhileCopying;
        ConflictDecision answer;
    };
    // The first case would answer overwrite, so its cancellation can come from the stop request
    // alone. The second never requests a stop, so there the answer alone must end the job.
    for (const Case &c : {Case{"cancelled while copying", true, ConflictDecision::overwrite},
                          Case{"conflict answered cancel", false, ConflictDecision::cancel}}) {
        SCOPED_TRACE(c.what);
        PartsFixture fixture(3);
        fixture.scratch.write("backup.7z", "old");
        std::stop_source stop;
        JobControl control;
        // run takes no stop token; it finds this one through the scope, which has to be alive on
        // this thread during the call.
        JobControl::Scope scope({&control, stop.get_token()});
        // The stop is requested from inside the progress callback, that is, while the join is
        // already under way. Both hooks capture locals of this iteration by reference and must not
        // be used after it.
        VolumeHooks hooks{.progress =
                              [&](const JobProgress &) {
                                  if (c.cancelWhileCopying) {
                                      stop.request_stop();
                                  }
                              },
                          .resolveOutputConflict = [&](const Url &) { return c.answer; }};

        EXPECT_EQ(errorOf([&] { JoinOperation::run(fixture.plan(), hooks); }), ArchiveError::cancelled());
        EXPECT_FALSE(holdsStagingFolder(fixture.scratch.path()));
        // The old output must survive even in the case that allowed overwriting, since the job
        // ended before it was complete.
        EXPECT_EQ(testing::readFile(fixture.scratch / "backup.7z"), "old");
    }
}

} // namespace
} // namespace kestro
