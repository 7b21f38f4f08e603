/*
 * Runs whole extractions on archives built by command line tools or taken from shared fixtures,
 * then checks both the reported result and what lies on disk. A typical test builds an archive
 * from a small input tree, lists it, derives a plan from that listing and hands listing and plan
 * together to ExtractOperation::run. Helpers split these steps so that a test can alter the plan,
 * the listing, the archive or the tool in between. A shell script takes the tool's place where the
 * tool has to lose a file or report an error on demand. Loops share one destination folder and
 * clear it between runs, because names left by one run count as taken in the next.
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "KestroCore/ArchiveError.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/Staging.h"
#include "KestroEngine/TestOperation.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/PrivateTrash.h"
#include "KestroTesting/ScratchFolder.h"
#include "OperationTesting.h"
#include "ScopedUmask.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScratchFolder;

// These plans live at namespace scope because EngineCase keeps a pointer to one of them, which
// must stay valid for as long as the case table is read.
const ExecutionPlan sequential(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::sequential, "");
const ExecutionPlan pipelined(2, 1, 1, ExecutionPlan::IOStrategy::pipelined, "");

// The staging folders left anywhere below `folder`.
std::vector<fs::path> stagingLeftIn(const fs::path &folder) {
    // The iterator throws when `folder` does not exist, so callers pass the scratch folder and not
    // the destination, which a refused run may never have made.
    std::vector<fs::path> left;
    for (const auto &item : fs::recursive_directory_iterator(folder)) {
        if (item.path().filename().string().starts_with(Staging::prefix)) {
            left.push_back(item.path());
        }
    }
    return left;
}

// Takes the top level only, with folders and hidden files included. A set makes comparisons
// independent of directory order, and comparing whole sets catches surplus names as well as absent
// ones.
std::set<std::string> nameSetIn(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &item : fs::directory_iterator(folder)) {
        names.insert(item.path().filename().string());
    }
    return names;
}

// Archives made in a scratch folder from a small tree, listed and extracted into "out" beside them.
class ExtractOperationTests : public ::testing::Test {
protected:
    // The tree gives five entries, two folders and three files, and the counts expected below
    // follow from it. Changing a name or a length here means changing those numbers too.
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a machine without the tool
        // reports just that and not a string of follow-on errors.
        ASSERT_TRUE(testing::systemToolInstalled());
        scratch.write("input/docs/a.txt", "alpha\n");
        scratch.write("input/docs/sub/b.txt", std::string(300'000, 'b'));
        scratch.write("input/report.pdf", "%PDF new\n");
    }

    // Runs `command` on `inputs` inside "input" and returns the archive it wrote at the top of the scratch folder.
    fs::path make(const std::string &name, const std::string &command, const std::string &inputs = "docs report.pdf") {
        // The command runs inside "input" so that entry names start at "docs" and not at
        // "input/docs". The parts are joined unquoted, so the shell splits `inputs` at spaces.
        // Give each archive in a test its own name: zip and 7zz add to an existing archive instead
        // of starting afresh.
        scratch.run("cd input && " + command + " ../" + name + " " + inputs);
        return scratch / name;
    }

    // Estimate and count come from the listing passed in, so a test that edits the listing should
    // do so before asking for the plan. The defaults are everything selected and rename on
    // conflict, and tests override single fields afterwards.
    ExtractPlan planFor(const fs::path &archive, const ListResult &listing) const {
        return {.archive = Url::fileUrl(archive.string()),
                .destinationDirectory = Url::fileUrl(destination.string(), true),
                .flattenedRoot = std::nullopt,
                .selection = EntrySelection::all(),
                .conflictPolicy = ConflictPolicy::rename,
                .estimatedBytes = listing.tree.totalSize(),
                .entryCount = listing.tree.fileCount()};
    }

    ListResult list(const fs::path &archive, const std::optional<std::string> &password = std::nullopt) {
        return ListOperation::run(testing::sourceOf(archive), password, std::nullopt, {}, driver);
    }

    // Lists and extracts with the same password; a test that needs them to differ calls list and
    // ExtractOperation::run itself. `adjust` sees the finished plan just before the run, so what
    // it sets wins over planFor. An empty `adjust` is skipped because calling an empty
    // std::function throws.
    JobResult extract(const fs::path &archive, const std::optional<std::string> &password = std::nullopt,
                      const std::function<void(ExtractPlan &)> &adjust = {}, const ExtractHooks &hooks = {},
                      const DiskSpace::CapacityProvider &capacity = {}, const ExecutionPlan &execution = sequential) {
        const ListResult listing = list(archive, password);
        ExtractPlan plan = planFor(archive, listing);
        if (adjust) {
            adjust(plan);
        }
        return ExtractOperation::run(testing::sourceOf(archive), listing, plan, password, hooks, capacity, execution,
                                     driver);
    }

    // An empty optional never equals an ArchiveError, so comparing this result with an expected
    // error also fails when `body` threw nothing.
    std::optional<ArchiveError> failure(const std::function<void()> &body) const { return testing::thrownBy(body); }

    // An executable stand-in for the tool in the scratch folder.
    fs::path standIn(const std::string &name, const std::string &body) {
        // The interpreter line must come first in the file for the system to run it as a script,
        // and the owner's execute permission set below is needed for the same reason.
        scratch.write(name, "#!/bin/sh\n" + body);
        fs::permissions(scratch / name, fs::perms::owner_all);
        return scratch / name;
    }

    // Stand-ins, being scripts, run unconfined.
    JobResult extractWith(const fs::path &tool, const ListResult &listing, const ExtractPlan &plan,
                          const std::optional<std::string> &password) {
        SevenZipDriver standInDriver = testing::driverFor(
            tool, tool == testing::systemTool ? SevenZipDriver::ToolStart::confined : SevenZipDriver::ToolStart::unconfined);
        return ExtractOperation::run(testing::sourceOf(plan.archive.path()), listing, plan, password, {}, {},
                                     sequential, standInDriver);
    }

    // Matches whole paths exactly. A name the listing lacks is passed over without an error, so
    // the result can be smaller than `names`; two entries with the same path both count.
    std::set<std::int64_t> indexesOf(const ListResult &listing, const std::set<std::string> &names) const {
        std::set<std::int64_t> chosen;
        for (const auto &entry : listing.tree.entries()) {
            if (names.contains(entry.path.path())) {
                chosen.insert(entry.index);
            }
        }
        return chosen;
    }

    // Must be declared before `destination`, which is initialised from it, since members are
    // initialised in order of declaration. Only the path of "out" is formed here, no folder is
    // made, which lets tests check that a refused run left none.
    ScratchFolder scratch;
    fs::path destination = scratch / "out";
    SevenZipDriver driver = testing::driverFor(testing::systemTool);
};

// One row of the engine table. `execution` stands last with a default so that rows can leave it
// out and run sequentially.
struct EngineCase {
    std::string name;
    std::string command;
    std::optional<std::string> password;
    // The engine whose pass wrote the entries.
    EngineID engine;
    // The engine log line the run must write, when one is expected.
    std::string engineLine;
    const ExecutionPlan *execution = &sequential;
};

// The same checks apply to every row, so mode, date, counts and contents must not depend on which
// engine did the writing.
TEST_F(ExtractOperationTests, ExtractsThroughEachEngineIntoTheDestination) {
    const std::vector<EngineCase> cases{
        {"a.zip", "zip -qr", std::nullopt, EngineID::libarchive, ""},
        {"a.tar", "bsdtar -cf", std::nullopt, EngineID::libarchive, "", &pipelined},
        // An encrypted 7z goes to the tool without a libarchive pass.
        {"secret.7z", "7zz a -pSecret", "Secret", EngineID::sevenZip, ""},
        // libarchive cannot decode Deflate64; the tool redoes the whole archive.
        {"d64.zip", "7zz a -tzip -mm=Deflate64", std::nullopt, EngineID::sevenZip,
         "libarchive cannot decode some entries; extracting with 7zz"},
        // libarchive reads the data behind WinZip AES with these methods as if it were not encrypted.
        {"aes-bzip2.zip", "7zz a -tzip -mem=AES256 -mm=BZip2 -pSecret", "Secret", EngineID::sevenZip,
         "libarchive cannot decode some entries; extracting with 7zz"},
        {"aes-xz.zip", "7zz a -tzip -mem=AES256 -mm=xz -pSecret", "Secret", EngineID::sevenZip,
         "libarchive cannot decode some entries; extracting with 7zz"},
    };
    // The mode and date every engine gives a file back, the confined tool included, which may set neither itself.
    scratch.run("chmod 755 input/report.pdf && touch -d @978307200 input/report.pdf");
    // Fixes the mask so that the mode check does not depend on the shell that started the tests:
    // 0755 under 022 stays 0755, while under 077 a file could come out as 0700.
    const testing::ScopedUmask umask(022);
    for (const auto &example : cases) {
        SCOPED_TRACE(example.name);
        // The plan renames on conflict, so a leftover report.pdf would turn the next case's file
        // into "report (1).pdf" and break the name check.
        fs::remove_all(destination);
        const auto archive = make(example.name, example.command);
        // Made anew for each case, so a line logged by an earlier case cannot satisfy the log
        // checks of this one.
        ScopedLogCapture log;

        const JobResult result = extract(archive, example.password, {}, {}, {}, *example.execution);
        // The `struct` keyword is needed because the function of the same name hides the type.
        struct stat report {};
        // Stops the test on failure, since the mode and date below would otherwise be read from a
        // zeroed structure.
        ASSERT_EQ(::stat((destination / "report.pdf").c_str(), &report), 0);
        EXPECT_EQ(report.st_mode & 0777, 0755u);
        EXPECT_EQ(report.st_mtime, 978307200);

        // The streamed part is evaluated only when the expectation fails, which means there is a
        // first failure, so `front` is not called on an empty list.
        EXPECT_TRUE(result.failures.empty()) << result.failures.front().error.diagnostics();
        EXPECT_EQ(result.engine, example.engine);
        EXPECT_TRUE(result.skipped.empty());
        EXPECT_EQ(result.succeededEntries, 5); // docs, docs/a.txt, docs/sub, docs/sub/b.txt, report.pdf
        // 6 bytes of "alpha\n", 300,000 of b.txt and 9 of "%PDF new\n" make 300,015; folders add
        // nothing.
        EXPECT_EQ(result.bytesWritten, 6 + 300'000 + 9);
        EXPECT_EQ(nameSetIn(destination), (std::set<std::string>{"docs", "report.pdf"}));
        EXPECT_EQ(readFile(destination / "docs/sub/b.txt"), std::string(300'000, 'b'));
        // Two for the two top-level items, docs and report.pdf, not one for each of the five
        // entries.
        EXPECT_EQ(result.outputURLs.size(), 2u);
        EXPECT_TRUE(stagingLeftIn(scratch.path()).empty());
        // An empty line means that nothing is checked for the row, not that the engine must have
        // stayed silent.
        if (!example.engineLine.empty()) {
            EXPECT_TRUE(log.sink().contains(example.engineLine));
        }
        EXPECT_TRUE(log.sink().contains("Extracted 5 entries, 0 failed, 0 skipped in "));
    }
}

// The worker writes whatever the listing shows as plain folders and files; a hard link shows only when the archive
// is read again, and the worker then hands the writing of it and of every entry after it to the engine, which judges
// links in archive order: the archive is decoded once more after its listing, not twice, and progress never goes back.
TEST_F(ExtractOperationTests, AHardLinkUnseenByTheListingHandsTheWritingToTheEngine) {
    // Both names now share one file, so bsdtar stores the data once and writes the other name as a
    // link entry.
    scratch.run("cd input && ln docs/a.txt docs/hard.txt");
    const auto archive = make("hard.tar", "bsdtar -cf", "docs");
    const ListResult listing = list(archive, std::nullopt);
    // Its hooks record the passes and the progress of the extraction alone, since the listing is
    // already done by the time they are passed in.
    const testing::PassWatch watch;

    const JobResult result = ExtractOperation::run(testing::sourceOf(archive), listing, planFor(archive, listing),
                                                   std::nullopt, watch.hooks(), {}, sequential, driver);

    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.succeededEntries, 5); // docs, docs/a.txt, docs/hard.txt, docs/sub, docs/sub/b.txt
    EXPECT_EQ(readFile(destination / "docs/hard.txt"), "alpha\n");
    EXPECT_EQ(watch.workers(), 1);
    // Sorted order allows equal neighbours, so progress may stand still between two reports but
    // may not drop.
    EXPECT_TRUE(std::ranges::is_sorted(watch.completedBytes()));
    EXPECT_TRUE(stagingLeftIn(scratch.path()).empty());
}

// Both fixtures hold a single file, hence one entry succeeded and one name at the destination.
TEST_F(ExtractOperationTests, ExtractsSharedFixturesThatOnlyLibarchiveReads) {
    for (const std::string name : {"rar5_compressed.rar", "zip_ppmd8.zipx"}) {
        SCOPED_TRACE(name);
        const auto fixture = testing::sharedFixture(name);
        fs::remove_all(destination);
        const JobResult result = extract(fixture);
        EXPECT_TRUE(result.failures.empty());
        EXPECT_EQ(result.succeededEntries, 1);
        EXPECT_EQ(nameSetIn(destination).size(), 1u);
    }
}

// No engine here decrypts RAR: the tool, tried first, cannot open the archive, and libarchive writes the plain entries
// between the encrypted ones, which fail alone.
TEST_F(ExtractOperationTests, EncryptedRarEntriesFailAloneAsAnUnsupportedMethod) {
    for (const std::string fixture : {"rar4_encrypted.rar", "rar5_encrypted.rar"}) {
        SCOPED_TRACE(fixture);
        fs::remove_all(destination);
        const JobResult result = extract(testing::sharedFixture(fixture));

        // Comparing the whole list also rules out further failures and another order. No password
        // is given, yet the error is an unsupported method and not a password error, because no
        // password would open these entries here.
        EXPECT_EQ(result.failures,
                  (std::vector<EntryFailure>{{"b.txt", ArchiveError::unsupportedMethod("encryption")},
                                             {"d.txt", ArchiveError::unsupportedMethod("encryption")}}));
        EXPECT_EQ(nameSetIn(destination), (std::set<std::string>{"a.txt", "c.txt"}));
        EXPECT_EQ(result.engine, EngineID::libarchive);
    }
}

// A conflict is settled for a top-level item as a whole. The archive has three of them, and all
// three names are already taken at the destination, so each policy is applied to a plain file, a
// folder and a dot file.
TEST_F(ExtractOperationTests, SettlesTakenNamesByThePolicy) {
    const testing::PrivateTrash trash(scratch / "Trash");
    scratch.write("input/.bashrc", "new rc\n");
    const auto archive = make("a.zip", "zip -qr", ".bashrc docs report.pdf");
    struct Case {
        ConflictPolicy policy;
        std::set<std::string> names;
        std::string reportText;
        std::size_t skips;
    };
    // Renaming leaves the old item alone and numbers the new one before its extension: report.pdf
    // gives "report (1).pdf". The leading dot of .bashrc does not start an extension, so it gives
    // ".bashrc (1)" and not " (1).bashrc".
    const std::vector<Case> cases{
        {ConflictPolicy::rename,
         {"report.pdf", "report (1).pdf", "docs", "docs (1)", ".bashrc", ".bashrc (1)"},
         "old\n",
         0},
        {ConflictPolicy::skip, {"report.pdf", "docs", ".bashrc"}, "old\n", 3},
        {ConflictPolicy::overwrite, {"report.pdf", "docs", ".bashrc"}, "%PDF new\n", 0},
    };
    for (const auto &example : cases) {
        SCOPED_TRACE(std::string(rawValue(example.policy)));
        // Each policy leaves the destination changed, so it is cleared and the three old items are
        // written again before the next one runs.
        fs::remove_all(destination);
        scratch.write("out/report.pdf", "old\n");
        scratch.write("out/docs/mine.txt", "mine\n");
        scratch.write("out/.bashrc", "old rc\n");

        const JobResult result =
            extract(archive, std::nullopt, [&](ExtractPlan &plan) { plan.conflictPolicy = example.policy; });

        EXPECT_EQ(nameSetIn(destination), example.names);
        EXPECT_EQ(readFile(destination / "report.pdf"), example.reportText);
        // Skips count top-level items and not entries: skipping docs adds one although four
        // entries of the archive belong to it, so the total is 3 and not 6.
        EXPECT_EQ(result.skipped.size(), example.skips);
        // Folders are replaced or kept whole, never merged.
        EXPECT_EQ(fs::exists(destination / "docs/mine.txt"), example.policy != ConflictPolicy::overwrite);
        EXPECT_TRUE(stagingLeftIn(scratch.path()).empty());
    }
}

TEST_F(ExtractOperationTests, CancellingAConflictCommitsNothingAndRemovesStaging) {
    const auto archive = make("a.zip", "zip -qr");
    scratch.write("out/report.pdf", "old\n");
    std::vector<std::string> asked;
    // The hook notes which target it is asked about and then cancels. It holds `asked` by
    // reference, so the vector has to outlive the run.
    const ExtractHooks hooks{.progress = {}, .resolveConflict = [&](const Url &target) {
                                 asked.push_back(target.lastPathComponent());
                                 return ConflictDecision::cancel;
                             }};

    const auto error = failure([&] {
        extract(
            archive, std::nullopt, [](ExtractPlan &plan) { plan.conflictPolicy = ConflictPolicy::ask; }, hooks);
    });

    EXPECT_EQ(error, ArchiveError::cancelled());
    // docs is free at the destination and raises no question, so report.pdf alone is asked about,
    // and once.
    EXPECT_EQ(asked, std::vector<std::string>{"report.pdf"});
    // docs comes before report.pdf in name order, yet nothing moves before every name is settled.
    EXPECT_EQ(nameSetIn(destination), (std::set<std::string>{"report.pdf"}));
    EXPECT_EQ(readFile(destination / "report.pdf"), "old\n");
    EXPECT_TRUE(stagingLeftIn(scratch.path()).empty());
}

TEST_F(ExtractOperationTests, FlattensASingleRootOnBothEngines) {
    for (const auto &[name, command, password] :
         std::vector<std::tuple<std::string, std::string, std::optional<std::string>>>{
             {"root.zip", "zip -qr", std::nullopt}, {"root.7z", "7zz a -pSecret", "Secret"}}) {
        SCOPED_TRACE(name);
        fs::remove_all(destination);
        // Only docs is packed, since dropping a root from the paths needs an archive in which
        // everything lies below that one folder.
        const auto archive = make(name, command, "docs");

        const JobResult result = extract(archive, password, [](ExtractPlan &plan) { plan.flattenedRoot = "docs"; });

        EXPECT_EQ(nameSetIn(destination), (std::set<std::string>{"a.txt", "sub"}));
        EXPECT_EQ(readFile(destination / "a.txt"), "alpha\n");
        // The archive lists four entries, but the dropped root is not counted: docs/a.txt,
        // docs/sub and docs/sub/b.txt remain.
        EXPECT_EQ(result.succeededEntries, 3);
        EXPECT_TRUE(stagingLeftIn(scratch.path()).empty());
    }
}

TEST_F(ExtractOperationTests, ToolExtractsOnlyTheSelectedEntries) {
    const auto archive = make("secret.7z", "7zz a -pSecret");
    const ListResult listing = list(archive, "Secret");
    std::set<std::int64_t> chosen;
    for (const auto &entry : listing.tree.entries()) {
        // Picks the folder docs/sub but not docs/sub/b.txt, whose index stays out of the set. The
        // file is still expected below, so selecting a folder has to bring its contents along.
        if (entry.path.path() == "docs/sub" || entry.path.path() == "report.pdf") {
            chosen.insert(entry.index);
        }
    }
    ExtractPlan plan = planFor(archive, listing);
    plan.selection = EntrySelection::indexes(chosen);

    const JobResult result =
        ExtractOperation::run(testing::sourceOf(archive), listing, plan, "Secret", {}, {}, sequential, driver);

    EXPECT_EQ(nameSetIn(destination), (std::set<std::string>{"docs", "report.pdf"}));
    // docs was not selected and appears merely as the parent of docs/sub, so docs/a.txt must not
    // have come with it.
    EXPECT_EQ(nameSetIn(destination / "docs"), std::set<std::string>{"sub"});
    EXPECT_TRUE(fs::exists(destination / "docs/sub/b.txt"));
    EXPECT_TRUE(result.failures.empty());
}

TEST_F(ExtractOperationTests, ToolSelectsNamesItsListFileWouldChangeExactly) {
    // Each awkward name has a plain twin. Were " a.txt" trimmed on its way to the tool, it would
    // pick "a.txt" and bring "plain a", so a wrong match shows up as a wrong file and not just as
    // a missing one.
    const std::vector<std::pair<std::string, std::string>> files{{" a.txt", "blank first"}, {"a.txt", "plain a"},
                                                                 {"b.txt ", "blank last"},  {"b.txt", "plain b"},
                                                                 {"\"q.txt\"", "quoted"},   {"q.txt", "plain q"}};
    for (const auto &[name, text] : files) {
        scratch.write("input/names/" + name, text);
    }
    // The tool reads each line of a list file trimmed and unquoted; these names stand at the start of a line.
    scratch.run("cd input/names && 7zz a -pSecret ../../names.7z -- *");
    const auto archive = scratch / "names.7z";
    const ListResult listing = list(archive, "Secret");
    // The three selections cover awkward names alone, a plain name beside a quoted one, and plain
    // names alone, so a mix-up is caught in both directions.
    for (const std::set<std::string> &selected :
         std::vector<std::set<std::string>>{{" a.txt", "b.txt "}, {"a.txt", "\"q.txt\""}, {"q.txt", "b.txt"}}) {
        fs::remove_all(destination);
        ExtractPlan plan = planFor(archive, listing);
        plan.selection = EntrySelection::indexes(indexesOf(listing, selected));

        const JobResult result =
            ExtractOperation::run(testing::sourceOf(archive), listing, plan, "Secret", {}, {}, sequential, driver);

        EXPECT_TRUE(result.failures.empty()) << result.failures.front().entryName;
        EXPECT_EQ(nameSetIn(destination), selected);
        for (const auto &[name, text] : files) {
            if (selected.contains(name)) {
                // The content tells twins apart: a file saved under the right name but read from
                // its twin fails here.
                EXPECT_EQ(readFile(destination / name), text) << name;
            }
        }
    }
}

TEST_F(ExtractOperationTests, ToolRouteRecordsUnsafeEntriesAndEntriesTheToolLeftOut) {
    const auto archive = make("secret.7z", "7zz a -pSecret");
    ListResult listing = list(archive, "Secret");
    auto entries = listing.tree.entries();
    // This entry exists only in the listing, not in the archive, and its path leads out of the
    // destination. The plan is made from the altered listing below, so its selection of everything
    // takes the entry in.
    entries.push_back({.index = 99, .path = EntryPath("../evil.txt")});
    listing.tree = EntryTree(entries);
    // The tool writes everything, then loses one file, as when it reads a name differently from the listing.
    const auto tool = standIn("7zz", "for a in \"$@\"; do case \"$a\" in -o*) out=\"${a#-o}\";; esac; done\n" +
                                         testing::systemTool.string() +
                                         " \"$@\"\nstatus=$?\n"
                                         "rm -f \"$out/report.pdf\"\nexit $status\n");

    const JobResult result = extractWith(tool, listing, planFor(archive, listing), "Secret");

    // Must hold before the two elements are read. The path that leads outside is recorded as a
    // failure and not as a skip, and it comes ahead of the entry the tool lost.
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_EQ(result.failures[0].entryName, "../evil.txt");
    EXPECT_EQ(result.failures[0].error, ArchiveError::unsafePath("../evil.txt"));
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_EQ(result.failures[1].entryName, "report.pdf");
    EXPECT_EQ(result.failures[1].error.caseName(), "engineFailed");
    EXPECT_EQ(nameSetIn(destination), std::set<std::string>{"docs"});
    EXPECT_EQ(readFile(destination / "docs/a.txt"), "alpha\n");
}

TEST_F(ExtractOperationTests, ToolRouteKeepsWhatAPasswordOpenedAndRecordsAnUnnamedError) {
    // Two files under two passwords: the first opens only one of them.
    scratch.run("cd input && 7zz a -pFirst ../two.7z docs/a.txt && 7zz a -pSecond ../two.7z report.pdf");
    const auto two = scratch / "two.7z";
    // Listing needs no password here, because 7zz encrypts the contents and leaves the names
    // readable unless told to encrypt the headers as well.
    const ListResult listing = list(two);
    const JobResult partly = extractWith(testing::systemTool, listing, planFor(two, listing), "First");
    ASSERT_EQ(partly.failures.size(), 1u);
    EXPECT_EQ(partly.failures[0].entryName, "report.pdf");
    // A password that opens part of the archive gives a result with the rest as failures; one that
    // opens nothing ends the run with an error, as AWrongPasswordEndsTheRunOnEitherEngine checks.
    EXPECT_EQ(partly.failures[0].error.caseName(), "wrongPassword");
    EXPECT_EQ(nameSetIn(destination), std::set<std::string>{"docs"});

    // A failure the tool names no entry for is one failure under the archive's name; what it wrote is kept.
    fs::remove_all(destination);
    const auto archive = make("secret.7z", "7zz a -pSecret");
    // The real tool writes all files with its output thrown away, then the script prints one error
    // without an entry name and exits with 2. The driver therefore sees a failed run although
    // everything is on disk.
    const auto tool =
        standIn("7zz", testing::systemTool.string() + " \"$@\" >/dev/null\necho 'Unsupported Method'\nexit 2\n");
    const ListResult secret = list(archive, "Secret");
    const JobResult recorded = extractWith(tool, secret, planFor(archive, secret), "Secret");
    EXPECT_EQ(recorded.failures,
              (std::vector<EntryFailure>{{"secret.7z", ArchiveError::unsupportedMethod("7zz: Unsupported Method")}}));
    EXPECT_EQ(nameSetIn(destination), (std::set<std::string>{"docs", "report.pdf"}));
}

// The tool names an entry by its place in the staging folder, after its own detail, and several times: the row names
// it once as the archive does, and carries none of the tool's output, which the log keeps without the names.
TEST_F(ExtractOperationTests, ToolRouteNamesAFailedEntryOnceByItsPathInTheArchive) {
    const auto archive = make("secret.7z", "7zz a -pSecret");
    const ListResult listing = list(archive, "Secret");
    // The first two messages end in the full path below the output folder, the third in the path
    // as the archive has it. All three mean the same entry and have to end up as one failure. The
    // real tool's own output is discarded, so these lines are all the driver gets to read.
    const auto tool = standIn(
        "7zz", "for a in \"$@\"; do case \"$a\" in -o*) out=\"${a#-o}\";; esac; done\n" +
                   testing::systemTool.string() +
                   " \"$@\" >/dev/null\nrm -f \"$out/report.pdf\"\n"
                   "echo \"ERROR: can't delete file : errno=1 : Operation not permitted : $out/report.pdf\"\n"
                   "echo \"ERROR: Cannot create temporary link file : $out/report.pdf\"\n"
                   "echo \"ERROR: errno=2 : Unknown trouble : report.pdf\"\nexit 2\n");

    // Starts after the archive is made and listed, so the check that report.pdf is absent from the
    // log concerns the extraction alone.
    ScopedLogCapture log;

    const JobResult result = extractWith(tool, listing, planFor(archive, listing), "Secret");

    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].entryName, "report.pdf");
    // The 2 is the exit status of the script. The message is a fixed text and not one of the three
    // lines printed above.
    EXPECT_EQ(result.failures[0].error, ArchiveError::engineFailed(EngineID::sevenZip, 2, "7zz could not extract it"));
    EXPECT_EQ(nameSetIn(destination), std::set<std::string>{"docs"});
    // The expected text stops just before the path, which shows that the message is kept while the
    // name in it is taken out.
    EXPECT_TRUE(log.sink().contains("ERROR: Cannot create temporary link file : "));
    EXPECT_FALSE(log.sink().contains("report.pdf"));
}

// The tool cannot write a file where a folder of its name holds entries: the file fails alone, as it does where the
// engine writes, and the folder stays whole.
TEST_F(ExtractOperationTests, ToolRouteKeepsAFolderWhoseNameALaterFileTakes) {
    // The rename turns the entry report.pdf into a second entry called docs, so the archive holds
    // a folder and a file of the same name.
    scratch.run("cd input && 7zz a -pSecret ../taken.7z docs report.pdf >/dev/null && "
                "7zz rn -pSecret ../taken.7z report.pdf docs >/dev/null");

    const JobResult result = extract(scratch / "taken.7z", "Secret");

    EXPECT_EQ(result.failures, (std::vector<EntryFailure>{{"docs", ArchiveError::unsafePath("docs")}}));
    EXPECT_EQ(nameSetIn(destination), std::set<std::string>{"docs"});
    EXPECT_EQ(readFile(destination / "docs/a.txt"), "alpha\n");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 300,000
    // characters.
    EXPECT_TRUE(readFile(destination / "docs/sub/b.txt") == std::string(300'000, 'b'));
}

TEST_F(ExtractOperationTests, ToolRedoAfterLibarchiveRunsOnce) {
    std::string text;
    for (int line = 0; line < 4000; ++line) {
        text += "line " + std::to_string(line) + " of a compressible member\n";
    }
    scratch.write("input/docs/long.txt", text);
    const auto archive = make("d64.zip", "7zz a -tzip -mm=Deflate64");
    const auto calls = scratch / "calls";
    // Appending leaves one line per start of the tool, so "run\n" means exactly one start;
    // overwriting would make two starts look like one. The script then fails without writing
    // anything.
    const auto tool = standIn("7zz", "echo run >> '" + calls.string() +
                                         "'\necho 'Can not open the file as archive'\n"
                                         "exit 2\n");
    // Listed through the fixture's own driver, so this step adds no line to `calls`.
    const ListResult listing = list(archive);
    ScopedLogCapture log;

    const auto error = failure([&] { extractWith(tool, listing, planFor(archive, listing), std::nullopt); });

    EXPECT_EQ(error, ArchiveError::unsupportedFormat("d64.zip"));
    EXPECT_EQ(readFile(calls), "run\n");
    EXPECT_TRUE(log.sink().contains("libarchive cannot decode some entries; extracting with 7zz"));
    // The two messages mark two ways of reaching the tool. The handover must be logged as the
    // first, and a second attempt after it would show as this one.
    EXPECT_FALSE(log.sink().contains("retrying with 7zz"));
    EXPECT_TRUE(stagingLeftIn(scratch.path()).empty());
}

TEST_F(ExtractOperationTests, AWrongPasswordEndsTheRunOnEitherEngine) {
    for (const auto &[name, command] : std::vector<std::pair<std::string, std::string>>{
             {"secret.zip", "zip -qr -P Secret"}, {"secret.7z", "7zz a -pSecret"}}) {
        SCOPED_TRACE(name);
        const auto archive = make(name, command);
        // Neither command encrypts the names, so both archives list without a password and the
        // wrong one comes into play at extraction.
        const ListResult listing = list(archive);
        const ExtractPlan plan = planFor(archive, listing);

        const auto error = failure([&] {
            ExtractOperation::run(testing::sourceOf(archive), listing, plan, "Wrong", {}, {}, sequential, driver);
        });

        ASSERT_TRUE(error);
        EXPECT_EQ(error->caseName(), "wrongPassword");
        // Looks for the file and not the folder, which leaves open whether the run had already
        // made the destination.
        EXPECT_FALSE(fs::exists(destination / "report.pdf"));
        EXPECT_TRUE(stagingLeftIn(scratch.path()).empty());
    }
}

// A listing describes the file as it was; one shortened since holds fewer entries than it shows, and a test or an
// extraction by it that meets only some of them fails rather than reporting the rest as done.
TEST_F(ExtractOperationTests, AnArchiveShortenedSinceItsListingIsIncomplete) {
    // report.pdf goes first so that the shorter archive below begins just as this listing does:
    // the first entry matches, and the loss shows only when the archive ends early.
    const fs::path archive = make("a.tar", "tar -cf", "report.pdf docs");
    const ListResult listing = list(archive);
    make("shorter.tar", "tar -cf", "report.pdf");
    // Replaces the archive under the same path, which makes the listing out of date while the
    // source taken afterwards describes the new file.
    fs::rename(scratch / "shorter.tar", archive);
    const auto source = testing::sourceOf(archive);

    EXPECT_EQ(failure([&] {
                  ExtractOperation::run(source, listing, planFor(archive, listing), std::nullopt, {}, {}, sequential,
                                        driver);
              }),
              ArchiveError::damaged(DamageReason::truncated));
    // report.pdf could still be read in full, yet nothing may reach the destination from an
    // archive that ended too soon.
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_EQ(failure([&] { TestOperation::run(source, listing, std::nullopt, {}, sequential, driver); }),
              ArchiveError::damaged(DamageReason::truncated));
}

TEST_F(ExtractOperationTests, ChecksRoomBeforeMakingTheStagingFolder) {
    const auto archive = make("a.zip", "zip -qr");
    const ListResult listing = list(archive);
    const ExtractPlan plan = planFor(archive, listing);
    // The limit is tested from both sides: one byte less must be refused, and exactly this amount
    // must be enough.
    const std::int64_t needed = plan.estimatedBytes + DiskSpace::safetyMargin;
    std::vector<std::string> measured;
    const auto capacityOf = [&](std::int64_t bytes) {
        // `bytes` is captured by copy because it is a parameter of the outer lambda and is gone
        // once that returns; `measured` is a local of the test and can be held by reference.
        return [&measured, bytes](const Url &url) {
            measured.push_back(url.path());
            return bytes;
        };
    };

    const auto error = failure([&] {
        ExtractOperation::run(testing::sourceOf(archive), listing, plan, std::nullopt, {}, capacityOf(needed - 1),
                              sequential, driver);
    });
    EXPECT_EQ(error, ArchiveError::insufficientDiskSpace(needed, needed - 1));
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_TRUE(stagingLeftIn(scratch.path()).empty());

    EXPECT_NO_THROW(ExtractOperation::run(testing::sourceOf(archive), listing, plan, std::nullopt, {},
                                          capacityOf(needed), sequential, driver));
    // Two measurements for two runs, so each run asks once, and it asks about the destination
    // folder.
    EXPECT_EQ(measured, std::vector<std::string>(2, plan.destinationDirectory.path()));
}

TEST_F(ExtractOperationTests, RefusesMissingArchivesAndVolumesBeforeTouchingTheDestination) {
    const auto archive = make("a.zip", "zip -qr");
    const ListResult listing = list(archive);
    const ExtractPlan plan = planFor(archive, listing);
    // Removed only after listing and planning, which need the file, so that the run itself is the
    // one to find it gone.
    fs::remove(archive);
    EXPECT_EQ(failure([&] {
                  ExtractOperation::run(testing::sourceOf(archive), listing, plan, std::nullopt, {}, {}, sequential,
                                        driver);
              }),
              ArchiveError::notFound(archive.string()));

    // Leaves out the middle volume. With part03 present the set has a gap, which is a different
    // case from a set that merely stops early.
    for (const auto *part : {"part01", "part03"}) {
        fs::copy_file(testing::sharedFixture(std::string("rar5_multiarchive.") + part + ".rar"),
                      scratch / (std::string("set.") + part + ".rar"));
    }
    const auto volumes = testing::sourceOf(scratch / "set.part01.rar");
    // Reuses the listing and plan of the zip, which do not describe this set; the absent volume
    // has to be reported before they come into play.
    const auto error =
        failure([&] { ExtractOperation::run(volumes, listing, plan, std::nullopt, {}, {}, sequential, driver); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->caseName(), "missingVolume");
    // The name follows the copied files, "set.", and not the fixture they came from. The payload
    // is a variant, and std::get throws if it holds another kind of error.
    EXPECT_EQ(std::get<ArchiveError::MissingVolume>(error->payload()).names.front(), "set.part02.rar");
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(ExtractOperationTests, ACancelledJobRemovesItsStagingFolder) {
    const auto archive = make("a.zip", "zip -qr");
    const ListResult listing = list(archive);
    const ExtractPlan plan = planFor(archive, listing);
    std::stop_source stop;
    // The stop is requested before the run begins, so the outcome does not depend on timing.
    stop.request_stop();
    JobControl control;
    // Put in place after the archive is listed, so the cancellation meets the extraction and not
    // the listing. It is destroyed before the control and stop source it was given, since locals
    // go in reverse order.
    const JobControl::Scope scope({&control, stop.get_token()});

    const auto error = failure([&] {
        ExtractOperation::run(testing::sourceOf(archive), listing, plan, std::nullopt, {}, {}, sequential, driver);
    });

    EXPECT_EQ(error, ArchiveError::cancelled());
    EXPECT_TRUE(stagingLeftIn(scratch.path()).empty());
    EXPECT_FALSE(fs::exists(destination / "report.pdf"));
}

} // namespace
} // namespace kestro
