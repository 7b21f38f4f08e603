#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "KestroEngine/ArchiveWorkerSettings.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/TestOperation.h"
#include "KestroSupport/Log.h"
#include "OperationTesting.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::sourceOf;
using testing::thrownBy;

const ExecutionPlan oneWorker(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::sequential, "");
const ExecutionPlan fourWorkers(4, 1, 1, ExecutionPlan::IOStrategy::sequential, "");

// Overwrites the first occurrence of `text` in the file with as many "#" characters.
void corrupt(const fs::path &file, const std::string &text) {
    std::string contents = testing::readFile(file);
    const auto at = contents.find(text);
    ASSERT_NE(at, std::string::npos);
    contents.replace(at, text.size(), std::string(text.size(), '#'));
    testing::writeFile(file, contents);
}

class TestOperationTests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::systemToolInstalled());
        folder.write("docs/a.txt", "the first member's text\n");
        folder.write("docs/b.txt", "the second member's text\n");
    }

    TestResult test(const fs::path &archive, const std::optional<std::string> &password = std::nullopt,
                    const TestOperation::ProgressCallback &progress = {}) {
        const auto source = sourceOf(archive);
        const auto listing = ListOperation::run(source, password, std::nullopt, automaticNameEncodings, tool);
        listedEntries = static_cast<std::int64_t>(listing.tree.entries().size());
        return TestOperation::run(source, listing, password, progress, oneWorker, tool);
    }

    // Big enough for the tool to compress instead of storing.
    void makeDeflate64Zip() {
        std::string text;
        for (int line = 0; line < 4000; ++line) {
            text += "line " + std::to_string(line) + " of a compressible member\n";
        }
        folder.write("docs/long.txt", text);
        folder.run("7zz a -tzip -mm=Deflate64 deflate64.zip docs");
    }

    ScratchFolder folder;
    SevenZipDriver tool = testing::driverFor(testing::systemTool);
    // Tests a Deflate64 zip, listed by libarchive, with a stand-in for the tool that runs the shell `script`.
    TestResult testDeflate64ZipWithStandIn(const std::string &script) {
        makeDeflate64Zip();
        folder.write("fake-7zz", "#!/bin/sh\n" + script + "\n");
        fs::permissions(folder / "fake-7zz", fs::perms::owner_all);
        const auto source = sourceOf(folder / "deflate64.zip");
        const auto listing = ListOperation::run(source, std::nullopt, std::nullopt, automaticNameEncodings, tool);
        listedEntries = static_cast<std::int64_t>(listing.tree.entries().size());
        auto standIn = testing::driverFor(folder / "fake-7zz", SevenZipDriver::ToolStart::unconfined);
        return TestOperation::run(source, listing, std::nullopt, {}, oneWorker, standIn);
    }

    ScopedLogCapture logs;
    std::int64_t listedEntries = 0;
};

TEST_F(TestOperationTests, DamagedZipMemberIsOneFailureUnderItsPathAndTheRestIsChecked) {
    folder.run("zip -q -0 -r damaged.zip docs");
    corrupt(folder / "damaged.zip", "the first member's text");
    std::vector<JobProgress> reports;

    const auto result =
        test(folder / "damaged.zip", std::nullopt, [&](const JobProgress &progress) { reports.push_back(progress); });

    EXPECT_FALSE(result.isOK());
    EXPECT_EQ(result.engine, EngineID::libarchive);
    EXPECT_EQ(result.checkedEntries, listedEntries);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures.front().entryName, "docs/a.txt");
    EXPECT_EQ(result.failures.front().error.caseName(), "crcMismatch");
    // Progress counts files, not the folder entry that "zip -r" also stores: it ends at "2 of 2".
    ASSERT_EQ(static_cast<std::int64_t>(reports.size()), listedEntries);
    ASSERT_FALSE(reports.empty());
    for (const JobProgress &report : reports) {
        EXPECT_EQ(report.totalEntries, 2);
    }
    EXPECT_EQ(reports.back().completedEntries, 2);
}

TEST_F(TestOperationTests, ZipMethodThatLibarchiveLacksIsTestedAgainByTheTool) {
    makeDeflate64Zip();

    const auto result = test(folder / "deflate64.zip");

    EXPECT_TRUE(result.isOK());
    EXPECT_EQ(result.engine, EngineID::sevenZip);
    EXPECT_EQ(result.checkedEntries, listedEntries);
    EXPECT_TRUE(logs.sink().contains("libarchive cannot decode some entries; testing with 7zz"));
}

TEST_F(TestOperationTests, AnEncryptedEntryDoesNotChangeHowTheEntriesAfterItAreJudged) {
    // libarchive cannot decode the encrypted Deflate64 member; the damage of the plain member after it is no
    // password problem, so the tool tests the archive again and names that member.
    makeDeflate64Zip();
    folder.write("docs/plain.txt", "the plain member's text\n");
    // The tool orders members by name: the encrypted one comes first.
    folder.run("7zz a -tzip -mm=Deflate64 -pSecret mixed.zip docs/long.txt && "
               "7zz a -tzip -mm=Copy mixed.zip docs/plain.txt");
    corrupt(folder / "mixed.zip", "the plain member's text");

    const auto result = test(folder / "mixed.zip", "Secret");

    EXPECT_EQ(result.engine, EngineID::sevenZip);
    EXPECT_EQ(result.failures,
              (std::vector<EntryFailure>{{"docs/plain.txt", ArchiveError::crcMismatch("docs/plain.txt")}}));
}

TEST_F(TestOperationTests, EncryptedZipMethodsThatLibarchiveMisreadsAreTestedByTheTool) {
    // libarchive takes the password, then reads the data behind WinZip AES with these methods as if it were plain.
    folder.write("docs/long.txt", std::string(300'000, 'b'));
    for (const std::string method : {"BZip2", "xz"}) {
        SCOPED_TRACE(method);
        folder.run("7zz a -tzip -mem=AES256 -mm=" + method + " -pSecret " + method + ".zip docs");

        const auto result = test(folder / (method + ".zip"), "Secret");

        EXPECT_TRUE(result.failures.empty()) << result.failures.front().error.diagnostics();
        EXPECT_EQ(result.engine, EngineID::sevenZip);
    }
}

TEST_F(TestOperationTests, EncryptedRarEntriesFailAloneAsAnUnsupportedMethod) {
    // The tool cannot open RAR here; libarchive tests the plain entries and decrypts none. It does not mark a RAR 5
    // entry encrypted: the entry's header tells.
    for (const std::string fixture : {"rar4_encrypted.rar", "rar5_encrypted.rar"}) {
        SCOPED_TRACE(fixture);
        const auto result = test(testing::sharedFixture(fixture));

        EXPECT_EQ(result.engine, EngineID::libarchive);
        EXPECT_EQ(result.checkedEntries, 4);
        EXPECT_EQ(result.failures,
                  (std::vector<EntryFailure>{{"b.txt", ArchiveError::unsupportedMethod("encryption")},
                                             {"d.txt", ArchiveError::unsupportedMethod("encryption")}}));
    }
}

TEST_F(TestOperationTests, ToolFailureNamingNoEntryIsOneFailureUnderTheArchiveName) {
    // The tool, asked because libarchive cannot decode the method, cannot decode it either.
    const auto result = testDeflate64ZipWithStandIn("echo 'Unsupported Method'\nexit 2");

    EXPECT_EQ(result.engine, EngineID::sevenZip);
    EXPECT_EQ(result.checkedEntries, listedEntries);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures.front().entryName, "deflate64.zip");
    EXPECT_EQ(result.failures.front().error.caseName(), "unsupportedMethod");
}

TEST_F(TestOperationTests, AToolThatTestedNoEntryOfAListedArchiveFailsTheTest) {
    // The tool, asked because libarchive cannot decode the method, says all is well and names no entry it tested.
    EXPECT_EQ(thrownBy([&] { testDeflate64ZipWithStandIn("echo 'Everything is Ok'\nexit 0"); }),
              ArchiveError::damaged(DamageReason::truncated));
}

TEST_F(TestOperationTests, EncryptedSevenZipGoesStraightToTheToolAndJudgesThePassword) {
    folder.run("7zz a -pRight one-password.7z docs");
    // Two files under two passwords: either password opens only one of them.
    folder.run("7zz a -pFirst two-passwords.7z docs/a.txt && 7zz a -pSecond two-passwords.7z docs/b.txt");

    const struct {
        std::string fileName;
        std::optional<std::string> password;
        std::optional<std::string> expectedError; // the thrown case, or none for a result
        std::vector<std::string> failedEntries;
    } cases[] = {
        {"one-password.7z", "Right", std::nullopt, {}},
        {"one-password.7z", "Wrong", "wrongPassword", {}},
        {"one-password.7z", std::nullopt, "passwordRequired", {}},
        {"two-passwords.7z", "First", std::nullopt, {"docs/b.txt"}},
        {"two-passwords.7z", "Neither", "wrongPassword", {}},
    };
    for (const auto &scenario : cases) {
        const std::string label = scenario.fileName + " with " + scenario.password.value_or("no password");
        if (scenario.expectedError) {
            const auto error = thrownBy([&] { test(folder / scenario.fileName, scenario.password); });
            ASSERT_TRUE(error) << label;
            EXPECT_EQ(error->caseName(), *scenario.expectedError) << label;
            continue;
        }
        const auto result = test(folder / scenario.fileName, scenario.password);
        EXPECT_EQ(result.engine, EngineID::sevenZip) << label;
        std::vector<std::string> failed;
        for (const auto &failure : result.failures) {
            EXPECT_EQ(failure.error.caseName(), "wrongPassword") << label;
            failed.push_back(failure.entryName);
        }
        EXPECT_EQ(failed, scenario.failedEntries) << label;
    }
    EXPECT_FALSE(logs.sink().contains("testing with 7zz"));
    EXPECT_FALSE(logs.sink().contains("retrying with 7zz"));
}

TEST_F(TestOperationTests, APasswordThatOpensOneOfTwoFilesFailsOnlyTheOtherHoweverTheToolWordsIt) {
    folder.run("7zz a -pFirst two-passwords.7z docs/a.txt && 7zz a -pSecond two-passwords.7z docs/b.txt");
    const auto source = sourceOf(folder / "two-passwords.7z");
    const auto listing = ListOperation::run(source, "First", std::nullopt, automaticNameEncodings, tool);
    // Now and then the wrong key's garbage passes the decoder and only the checksum fails; the tool then also
    // reports the stream by its number.
    folder.write("fake-7zz", "#!/bin/sh\n"
                             "echo 'ERROR: CRC Failed in encrypted file. Wrong password? : docs/b.txt'\n"
                             "echo 'ERROR: Data Error : #1'\n"
                             "exit 2\n");
    fs::permissions(folder / "fake-7zz", fs::perms::owner_all);
    auto toolWordingItSo = testing::driverFor(folder / "fake-7zz", SevenZipDriver::ToolStart::unconfined);

    const auto result = TestOperation::run(source, listing, "First", {}, oneWorker, toolWordingItSo);

    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures.front().entryName, "docs/b.txt");
    EXPECT_EQ(result.failures.front().error.caseName(), "wrongPassword");
}

// Several workers, each testing a run of the zip's members, judge it exactly as one worker reading it through.
TEST_F(TestOperationTests, AZipSharedAmongWorkersIsJudgedAsOneWorkerJudgesIt) {
    ArchiveWorkerSettings smallShares = ArchiveWorkerSettings::current();
    smallShares.minimumTestShareWeight = 1;
    const ArchiveWorkerSettings::Scope sharing(smallShares);
    for (int member = 0; member < 6; ++member) {
        folder.write("many/m" + std::to_string(member) + ".txt", "member " + std::to_string(member) + "'s text\n");
    }
    const struct {
        std::vector<int> damagedMembers;
        bool damagedHeader; // the fourth member's local header instead of data
        std::vector<std::string> failedEntries;
    } cases[] = {
        {{}, false, {}},
        {{0}, false, {"many/m0.txt"}},
        {{2, 3}, false, {"many/m2.txt", "many/m3.txt"}},
        {{0, 5}, false, {"many/m0.txt", "many/m5.txt"}},
        {{}, true, {}},
    };
    for (std::size_t scenario = 0; scenario < std::size(cases); ++scenario) {
        const auto &damage = cases[scenario];
        const auto name = "case" + std::to_string(scenario) + ".zip";
        folder.run("zip -q -0 -r " + name + " many");
        for (const int member : damage.damagedMembers) {
            corrupt(folder / name, "member " + std::to_string(member) + "'s text");
        }
        if (damage.damagedHeader) {
            // A local header's signature lies 30 bytes before its member's name.
            std::string contents = testing::readFile(folder / name);
            const auto nameAt = contents.find("many/m3.txt");
            ASSERT_NE(nameAt, std::string::npos);
            contents.replace(nameAt - 30, 4, "####");
            testing::writeFile(folder / name, contents);
        }
        const auto source = sourceOf(folder / name);
        const auto listing = ListOperation::run(source, std::nullopt, std::nullopt, automaticNameEncodings, tool);
        const auto testWith = [&](const ExecutionPlan &execution) {
            return TestOperation::run(source, listing, std::nullopt, {}, execution, tool);
        };

        if (damage.damagedHeader) {
            const auto alone = thrownBy([&] { testWith(oneWorker); });
            ASSERT_TRUE(alone) << name;
            EXPECT_EQ(thrownBy([&] { testWith(fourWorkers); }), alone) << name;
            continue;
        }
        const auto alone = testWith(oneWorker);
        const auto shared = testWith(fourWorkers);
        std::vector<std::string> failed;
        for (const auto &failure : shared.failures) {
            EXPECT_EQ(failure.error.caseName(), "crcMismatch") << name;
            failed.push_back(failure.entryName);
        }
        // zip stores the members in the folder's order, which is no order of their names.
        std::ranges::sort(failed);
        EXPECT_EQ(failed, damage.failedEntries) << name;
        EXPECT_EQ(shared.failures, alone.failures) << name;
        EXPECT_EQ(shared.checkedEntries, alone.checkedEntries) << name;
        EXPECT_EQ(shared.engine, EngineID::libarchive) << name;
    }
    EXPECT_TRUE(logs.sink().contains("Testing with 4 workers"));
}

TEST_F(TestOperationTests, CancellingAPausedTestEndsItWithOneWorkerOrSeveral) {
    ArchiveWorkerSettings smallShares = ArchiveWorkerSettings::current();
    smallShares.minimumTestShareWeight = 1;
    const ArchiveWorkerSettings::Scope sharing(smallShares);
    folder.run("zip -q -r plain.zip docs");
    const auto source = sourceOf(folder / "plain.zip");
    const auto listing = ListOperation::run(source, std::nullopt, std::nullopt, automaticNameEncodings, tool);
    const auto thrownWhenCancelled = [&](const ExecutionPlan &execution, bool cancelledBeforeStart) {
        JobControl control;
        std::stop_source stop;
        const JobControl::Scope scope({&control, stop.get_token()});
        const auto pauseAndCancel = [&](const JobProgress &) {
            control.pause();
            stop.request_stop();
        };
        if (cancelledBeforeStart) {
            pauseAndCancel({});
        }
        return thrownBy([&] { TestOperation::run(source, listing, std::nullopt, pauseAndCancel, execution, tool); });
    };
    // Paused once its first entry is checked, which stops its worker mid-archive: the stopped worker must not hold
    // the cancel up.
    EXPECT_EQ(thrownWhenCancelled(oneWorker, false), ArchiveError::cancelled());
    // Every share sees a cancel that came while the test was paused, before its workers started.
    EXPECT_EQ(thrownWhenCancelled(fourWorkers, true), ArchiveError::cancelled());
}

// A stream is tested by the worker's one read of it, to the end that its listing and a test of it come to, and
// that listing is the one the read learnt. Each start of the worker, one reading of the archive, is counted.
TEST_F(TestOperationTests, AStreamIsTestedInOneReadOfTheArchive) {
    folder.write("docs/sub/c.txt", "the third member's text\n");
    folder.run("tar -czf plain.tar.gz docs && tar -cf - docs | zstd -q -o plain.tar.zst");
    for (const std::string archive : {"plain.tar.gz", "plain.tar.zst"}) {
        SCOPED_TRACE(archive);
        const auto source = sourceOf(folder / archive);
        const auto listing = ListOperation::run(source, std::nullopt, std::nullopt, automaticNameEncodings, tool);
        const TestResult listed = TestOperation::run(source, listing, std::nullopt, {}, oneWorker, tool);

        const fs::path starts = folder / (archive + ".starts");
        ArchiveWorkerSettings counted = ArchiveWorkerSettings::current();
        counted.arguments.insert(counted.arguments.begin(),
                                 {"-c", "printf x >> \"$0\" && exec \"$@\"", starts.string(),
                                  counted.resolvedExecutable().string()});
        counted.executable = "/bin/sh";
        const ArchiveWorkerSettings::Scope counting(counted);
        const auto whole = TestOperation::runUnlisted(source, std::nullopt, {});

        ASSERT_TRUE(whole);
        EXPECT_EQ(testing::readFile(starts), "x");
        EXPECT_EQ(whole->result.checkedEntries, listed.checkedEntries);
        EXPECT_EQ(whole->result.failures, listed.failures);
        std::vector<std::string> learnt;
        std::vector<std::string> shown;
        for (const auto &entry : whole->listing.tree.entries()) {
            learnt.push_back(entry.path.path());
        }
        for (const auto &entry : listing.tree.entries()) {
            shown.push_back(entry.path.path());
        }
        EXPECT_EQ(learnt, shown);
    }
}

} // namespace
} // namespace kestro
