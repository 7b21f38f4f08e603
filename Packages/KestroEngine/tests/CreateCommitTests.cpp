/*
 * Runs the commit step of archive creation against real files in a scratch folder, then checks
 * what ended up in the output folder, in the trash and in the job result. A commit test puts new
 * files in a staging folder that sits inside the output folder, may place older files beside it,
 * and calls the commit with a conflict policy and optional hooks. Staged files hold "new" and
 * older ones "old" unless a test gives other text, so reading a file back tells which one
 * survived. The verification tests instead build archives with the command line tool and compare
 * the verdict for sound, damaged and wrongly unlocked ones.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "CancellingFileSystem.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/PrivateTrash.h"
#include "KestroTesting/ScratchFolder.h"
#include "Operations/CreateCommit.h"

namespace kestro {

// GoogleTest finds this overload by argument-dependent lookup, so it has to sit in kestro itself;
// inside the unnamed namespace it would not be found for this type. Whatever is not Failed is read
// as Passed, and std::get would throw if a third alternative held the value.
void PrintTo(const JobResult::Verification &verification, std::ostream *stream) {
    if (const auto *failed = std::get_if<JobResult::Verification::Failed>(&verification.value)) {
        *stream << "failed(" << failed->error.diagnostics() << ")";
    } else {
        *stream << "passed(" << std::get<JobResult::Verification::Passed>(verification.value).checkedEntries << ")";
    }
}

namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// A staging folder inside the output folder, as the create run lays them out.
struct CreateCommitFixture {
    // Members are initialised in declaration order, and the trash and output paths are built from
    // this folder, as staging is from output. Moving it below them would make them read an object
    // that is not constructed yet.
    ScratchFolder scratch;
    // Replaced parts go here, never to the user's Trash.
    testing::PrivateTrash trash{scratch / "Trash"};
    fs::path output = scratch / "out";
    fs::path staging = output / ".kestro-extract-TEST";
    JobResult result;

    // Creates the output folder too, since staging lies beneath it.
    CreateCommitFixture() { fs::create_directories(staging); }

    void stage(const std::string &name, const std::string &text = "new") const {
        testing::writeFile(staging / name, text);
    }
    void existing(const std::string &name, const std::string &text = "old") const {
        testing::writeFile(output / name, text);
    }
    // Plays the part of the create run: it builds a plan whose output is the unnumbered name, even
    // for a volume set, and lets the commit fill the fixture's result. With the default hooks no
    // conflict resolver is set, which is a case of its own under the ask policy.
    void commit(const std::string &fileName, OutputConflictPolicy policy, CreateHooks hooks = {}) {
        const CreatePlan plan{.inputs = {},
                              .options = {.format = ArchiveFormat::sevenZip, .existingOutput = policy},
                              .outputURL = Url::fileUrl((output / fileName).string())};
        CreateCommit::commit(plan, Staging{Url::fileUrl(staging.string(), true), true}, hooks, result);
    }
    // Keeps the order in which the commit reported its outputs, so tests can check the order of
    // the parts as well as their names.
    std::vector<std::string> outputNames() const {
        std::vector<std::string> names;
        for (const auto &url : result.outputURLs) {
            names.push_back(url.lastPathComponent());
        }
        return names;
    }
    // Lists what a user would see beside the staging folder. Directory iteration has no fixed
    // order, so the names are sorted before they are compared.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto &item : fs::directory_iterator(output)) {
            if (item.path() != staging) {
                names.push_back(item.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The lambda copies the decision and the pointer, not the vector behind it, so a vector passed as
// asked must outlive the hooks. With null the question is answered but not recorded.
CreateHooks answering(ConflictDecision decision, std::vector<std::string> *asked = nullptr) {
    return {.progress = {}, .resolveOutputConflict = [=](const Url &url) {
                if (asked) {
                    asked->push_back(url.lastPathComponent());
                }
                return decision;
            }};
}

struct PolicyCase {
    std::string name;
    std::vector<std::string> existing;
    OutputConflictPolicy policy;
    // Empty means that no resolver is installed at all, which differs from a resolver that answers
    // skip or cancel.
    std::optional<ConflictDecision> answer;
    std::string committedAs;
};

void PrintTo(const PolicyCase &policyCase, std::ostream *stream) {
    *stream << policyCase.name;
}

class CreateCommitPolicies : public ::testing::TestWithParam<PolicyCase> {};

// Checks three things for each case: the new bytes are under the expected name, the other files
// keep their old text, and the resolver was asked exactly once, with the planned name, if there
// was one. The 11 bytes written are the length of "new archive".
TEST_P(CreateCommitPolicies, SettleATakenNameWithoutReplacingSilently) {
    const PolicyCase &policyCase = GetParam();
    CreateCommitFixture fixture;
    fixture.stage("Archive.zip", "new archive");
    for (const auto &name : policyCase.existing) {
        fixture.existing(name);
    }
    std::vector<std::string> asked;
    const CreateHooks hooks = policyCase.answer ? answering(*policyCase.answer, &asked) : CreateHooks{};

    fixture.commit("Archive.zip", policyCase.policy, hooks);

    EXPECT_EQ(fixture.outputNames(), std::vector<std::string>{policyCase.committedAs});
    EXPECT_EQ(testing::readFile(fixture.output / policyCase.committedAs), "new archive");
    EXPECT_EQ(fixture.result.bytesWritten, 11);
    // When the archive is meant to replace an old file, that name is among the existing ones but
    // now holds the new text, so it is left out of this check.
    for (const auto &name : policyCase.existing) {
        if (name != policyCase.committedAs) {
            EXPECT_EQ(testing::readFile(fixture.output / name), "old") << name;
        }
    }
    EXPECT_EQ(asked, policyCase.answer ? std::vector<std::string>{"Archive.zip"} : std::vector<std::string>{});
}

// In the rename case both the plain name and number 1 are taken, so the archive becomes "Archive
// (2).zip". Under ask without a resolver the commit falls back to a free name, "Archive (1).zip",
// and does not overwrite. The case names become test names, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateCommitPolicies,
    ::testing::Values(
        PolicyCase{"free", {}, OutputConflictPolicy::ask, std::nullopt, "Archive.zip"},
        PolicyCase{"replace", {"Archive.zip"}, OutputConflictPolicy::replace, std::nullopt, "Archive.zip"},
        PolicyCase{"rename",
                   {"Archive.zip", "Archive (1).zip"},
                   OutputConflictPolicy::rename,
                   std::nullopt,
                   "Archive (2).zip"},
        PolicyCase{
            "askOverwrite", {"Archive.zip"}, OutputConflictPolicy::ask, ConflictDecision::overwrite, "Archive.zip"},
        PolicyCase{
            "askRename", {"Archive.zip"}, OutputConflictPolicy::ask, ConflictDecision::rename, "Archive (1).zip"},
        PolicyCase{"askWithoutResolver", {"Archive.zip"}, OutputConflictPolicy::ask, std::nullopt, "Archive (1).zip"}),
    [](const auto &info) { return info.param.name; });

TEST(CreateCommit, SkipOrCancelLeavesTheExistingArchiveAlone) {
    // Each answer gets a fresh fixture, so files left by the first cannot affect the second. Both
    // answers end in an ArchiveError and leave the list of outputs empty.
    for (const auto answer : {ConflictDecision::skip, ConflictDecision::cancel}) {
        CreateCommitFixture fixture;
        fixture.stage("Archive.zip");
        fixture.existing("Archive.zip");

        EXPECT_THROW(fixture.commit("Archive.zip", OutputConflictPolicy::ask, answering(answer)), ArchiveError);

        EXPECT_EQ(testing::readFile(fixture.output / "Archive.zip"), "old");
        EXPECT_TRUE(fixture.result.outputURLs.empty());
    }
}

TEST(CreateCommit, VolumeSetCommitsPartByPartInNaturalOrder) {
    CreateCommitFixture fixture;
    for (int part = 1; part <= 10; ++part) {
        fixture.stage("Archive.7z." + std::string(part < 10 ? "00" : "0") + std::to_string(part), "12345");
    }
    fixture.stage(".input-list.txt");
    fs::create_directory(fixture.staging / ".farm");

    fixture.commit("Archive.7z", OutputConflictPolicy::ask);

    std::vector<std::string> expected;
    for (int part = 1; part <= 10; ++part) {
        expected.push_back("Archive.7z." + std::string(part < 10 ? "00" : "0") + std::to_string(part));
    }
    EXPECT_EQ(fixture.outputNames(), expected);
    EXPECT_EQ(fixture.result.bytesWritten, 50);
}

// The new set has two parts and the old one four, so .003 and .004 must go although nothing takes
// their place. Part .006 stays because .005 is missing and the run ends at .004; .0005, .2024 and
// .7 stay because their numbers are not three digits long.
TEST(CreateCommit, ReplacingAVolumeSetTrashesOnlyTheOldSetsOwnParts) {
    CreateCommitFixture fixture;
    const auto &trash = fixture.trash;
    // The old set is the run .001 to .004; the other numbered names beside it belong to someone else.
    for (const auto *name : {"Archive.7z.001", "Archive.7z.002", "Archive.7z.003", "Archive.7z.004", "Archive.7z.006",
                             "Archive.7z.0005", "Archive.7z.2024", "Archive.7z.7", "Archive.7z.notes"}) {
        fixture.existing(name);
    }
    fixture.stage("Archive.7z.001");
    fixture.stage("Archive.7z.002");

    fixture.commit("Archive.7z", OutputConflictPolicy::replace);

    EXPECT_EQ(fixture.folderNames(),
              (std::vector<std::string>{"Archive.7z.0005", "Archive.7z.001", "Archive.7z.002", "Archive.7z.006",
                                        "Archive.7z.2024", "Archive.7z.7", "Archive.7z.notes"}));
    EXPECT_EQ(testing::readFile(fixture.output / "Archive.7z.002"), "new");
    std::vector<std::string> trashed;
    for (const auto &item : fs::directory_iterator(trash.files())) {
        trashed.push_back(item.path().filename().string());
    }
    std::sort(trashed.begin(), trashed.end());
    EXPECT_EQ(trashed,
              (std::vector<std::string>{"Archive.7z.001", "Archive.7z.002", "Archive.7z.003", "Archive.7z.004"}));
}

TEST(CreateCommit, AnOldPartThatIsNoLongerAFileIsLeftAlone) {
    CreateCommitFixture fixture;
    for (const auto *name : {"Archive.7z.001", "Archive.7z.002", "Archive.7z.003"}) {
        fixture.existing(name);
    }
    fixture.stage("Archive.7z.001");
    // While the prompt is open, something else puts a folder in place of the old third part.
    auto hooks = answering(ConflictDecision::overwrite);
    // Replaces the canned answer with one that changes the disk first, between the discovery of
    // the conflict and the replacement. The commit therefore has to look at the old parts again:
    // .002 is still a file and goes away, while .003 is now a folder and must keep its contents.
    hooks.resolveOutputConflict = [&](const Url &) {
        fs::remove(fixture.output / "Archive.7z.003");
        fs::create_directory(fixture.output / "Archive.7z.003");
        testing::writeFile(fixture.output / "Archive.7z.003" / "inside", "x");
        return ConflictDecision::overwrite;
    };

    fixture.commit("Archive.7z", OutputConflictPolicy::ask, hooks);

    EXPECT_EQ(fixture.outputNames(), std::vector<std::string>{"Archive.7z.001"});
    EXPECT_FALSE(fs::exists(fixture.output / "Archive.7z.002"));
    EXPECT_TRUE(fs::exists(fixture.output / "Archive.7z.003" / "inside"));
}

// One number has to be free for the whole set. "Archive" is taken by its .001, and "Archive (1)"
// by its .002 even though its .001 is free, so both parts move to "Archive (2)".
TEST(CreateCommit, RenamedVolumeSetTakesABaseNameFreeForEveryPart) {
    CreateCommitFixture fixture;
    fixture.existing("Archive.7z.001");
    fixture.existing("Archive (1).7z.002");
    fixture.stage("Archive.7z.001");
    fixture.stage("Archive.7z.002");

    fixture.commit("Archive.7z", OutputConflictPolicy::rename);

    EXPECT_EQ(fixture.outputNames(), (std::vector<std::string>{"Archive (2).7z.001", "Archive (2).7z.002"}));
    EXPECT_EQ(testing::readFile(fixture.output / "Archive (1).7z.002"), "old");
}

// A bare prefix match would go wrong here: ".f" begins ".farm", and ".input" begins
// ".input-list.txt". The extra .tmp file shows that the planned name followed by some other suffix
// is not a volume part either.
TEST(CreateCommit, NothingUnderThePlannedNameIsAnEngineFailure) {
    // The work files share the staging folder and may even begin with the planned name.
    for (const std::string fileName : {"Archive.7z", ".f", ".input"}) {
        SCOPED_TRACE(fileName);
        CreateCommitFixture fixture;
        fixture.stage(".input-list.txt");
        fixture.stage(fileName + ".tmp");
        fs::create_directory(fixture.staging / ".farm");

        try {
            fixture.commit(fileName, OutputConflictPolicy::ask);
            // FAIL records a failure and returns from the test, so the handler below deals only
            // with an error thrown by the commit.
            FAIL() << "expected no output produced";
        } catch (const ArchiveError &error) {
            EXPECT_EQ(error, ArchiveError::engineFailed(EngineID::sevenZip, -1, "no output produced"));
        }
        EXPECT_EQ(fixture.folderNames(), std::vector<std::string>{});
    }
}

TEST(CreateCommit, ACancelledJobStopsBeforeTheNextPart) {
    CreateCommitFixture fixture;
    fixture.stage("Archive.7z.001");
    std::stop_source stop;
    stop.request_stop();
    JobControl control;
    // The commit takes no stop token as an argument, so the scope must be in place before the call
    // and stay alive through it. The stop is already requested by then, and not even the first
    // part may reach the output folder.
    const JobControl::Scope scope({&control, stop.get_token()});

    EXPECT_THROW(fixture.commit("Archive.7z", OutputConflictPolicy::ask), JobCancelled);
    EXPECT_TRUE(fixture.folderNames().empty());
}

// Stopping halfway through would leave a mix of new and old parts that no longer form one archive,
// so a cancel that arrives while parts are moving must not interrupt the set.
TEST(CreateCommit, ACancelOnceThePartsMoveCommitsTheWholeSet) {
    CreateCommitFixture fixture;
    for (const auto *name : {"Archive.7z.001", "Archive.7z.002", "Archive.7z.003"}) {
        fixture.existing(name);
        fixture.stage(name);
    }
    std::stop_source stop;
    JobControl control;
    const JobControl::Scope scope({&control, stop.get_token()});
    const CreatePlan plan{
        .inputs = {},
        .options = {.format = ArchiveFormat::sevenZip, .existingOutput = OutputConflictPolicy::replace},
        .outputURL = Url::fileUrl((fixture.output / "Archive.7z").string())};

    // Calls the commit directly because the fixture's helper has no parameter for a file system.
    CreateCommit::commit(plan, Staging{Url::fileUrl(fixture.staging.string(), true), true}, {}, fixture.result,
                         testing::CancellingFileSystem(stop));

    // Proves that the cancel did arrive during the commit. Without this check the test would also
    // pass if the stop had never been requested.
    EXPECT_TRUE(stop.stop_requested());
    EXPECT_EQ(fixture.outputNames(), (std::vector<std::string>{"Archive.7z.001", "Archive.7z.002", "Archive.7z.003"}));
    for (const auto *name : {"Archive.7z.001", "Archive.7z.002", "Archive.7z.003"}) {
        EXPECT_EQ(testing::readFile(fixture.output / name), "new");
    }
}

// Archives made with the tool itself, checked after the commit. The listing runs on the process's shared driver,
// which finds the tool through the environment when no bundle holds it.
struct VerifyFixture {
    ScratchFolder scratch;
    SevenZipDriver driver{[] { return SevenZipLocator::Result(fs::path("/usr/bin/7zz")); }};

    // The final 0 keeps a value that is already set, so a tool chosen in the environment wins over
    // this path.
    VerifyFixture() { ::setenv(std::string(SevenZipLocator::overrideEnvironmentKey).c_str(), "/usr/bin/7zz", 0); }

    // Level 0 stores the data without compressing it, so the 200,000 bytes of a.txt really take up
    // that room in the archive. The tests rely on this both to get several volumes and to hit file
    // data when they damage an archive. With a volume switch the returned path names no file, as
    // the tool writes numbered parts instead.
    fs::path archive(const std::string &name, const std::string &switches) {
        scratch.write("in/a.txt", std::string(200'000, 'a'));
        scratch.write("in/b.txt", "bee");
        scratch.run("cd in && 7zz a -mx=0 " + switches + " ../" + name + " a.txt b.txt");
        return scratch / name;
    }
    JobResult::Verification verify(const fs::path &first, const std::optional<std::string> &password) {
        const ExecutionPlan oneThread(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::sequential, "");
        return CreateCommit::verify(Url::fileUrl(first.string()), password, oneThread, driver);
    }
};

TEST(CreateCommitVerify, SoundArchivesPassWithTheirEntryCount) {
    VerifyFixture fixture;
    EXPECT_EQ(fixture.verify(fixture.archive("plain.7z", ""), std::nullopt), JobResult::Verification::passed(2));
    // Volumes of 50 KiB, or 51,200 bytes, split the 200,003 stored bytes into at least four parts.
    // Verification starts from the first part, and the count of 2 is that of the entries, not the
    // volumes.
    fixture.archive("set.7z", "-v50k");
    EXPECT_EQ(fixture.verify(fixture.scratch / "set.7z.001", std::nullopt), JobResult::Verification::passed(2));
    EXPECT_EQ(fixture.verify(fixture.archive("secret.7z", "-pright -mhe=on"), "right"),
              JobResult::Verification::passed(2));
}

TEST(CreateCommitVerify, ReportsDamageAndAWrongPassword) {
    VerifyFixture fixture;
    const fs::path damaged = fixture.archive("damaged.zip", "-tzip");
    {
        // Opening for both input and output keeps the existing bytes, where output alone would
        // empty the file. Offset 100 lies past the short header of the first entry, inside the
        // stored text of a.txt, so its checksum no longer matches. The enclosing block closes the
        // stream, which flushes the change before the archive is verified.
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file << std::string(64, 'X');
    }
    EXPECT_TRUE(fixture.verify(damaged, std::nullopt).isFailed());

    // With -mhe=on the names are encrypted as well, so a wrong password already fails when the
    // archive is listed. The result is kept in a variable because the pointer taken next points
    // into it.
    const auto wrong = fixture.verify(fixture.archive("locked.7z", "-pright -mhe=on"), "wrong");
    const auto *failed = std::get_if<JobResult::Verification::Failed>(&wrong.value);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error.caseName(), "wrongPassword");
}

} // namespace
} // namespace kestro
