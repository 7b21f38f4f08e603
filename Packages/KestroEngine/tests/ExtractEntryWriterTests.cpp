/*
 * Packs small archives, extracts them with ExtractEntryWriter into a staging folder and compares
 * the tree found there, the JobResult and any error with what was expected. An Extraction ties the
 * steps together: building it lists the archive and makes an empty staging folder, a test may then
 * change the plan or plant files in staging, and run performs the pass. Staging lies inside the
 * scratch folder, so an entry that climbed one level would land where a test can see it. One
 * parameterized suite varies the archive format, another varies who writes the data.
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "OperationTesting.h"
#include "ScopedFileSizeLimit.h"
#include "ScopedUmask.h"

#include "ArchiveFixtures.h"
#include "EngineTestPaths.h"
#include "KestroEngine/ArchiveWorkerSettings.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/LibarchiveDriver.h"
#include "KestroEngine/LibarchiveWriter.h"
#include "KestroTesting/ScratchFolder.h"
#include "Operations/ExtractEntryWriter.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScratchFolder;

// The relative paths below a folder, with "/" after folders and " -> target" after links.
std::vector<std::string> linkedTreeOf(const fs::path &root) {
    // Directory links are not followed by this iterator unless asked, so a tree holding "l1 -> ."
    // is listed once and does not recurse into itself.
    std::vector<std::string> items;
    for (auto item = fs::recursive_directory_iterator(root); item != fs::recursive_directory_iterator(); ++item) {
        std::string name = item->path().lexically_relative(root).generic_string();
        // The link test has to come before the folder test: is_directory follows links, so a link
        // to a folder would otherwise be listed as a folder and its target lost.
        if (item->is_symlink()) {
            name += " -> " + fs::read_symlink(item->path()).string();
        } else if (item->is_directory()) {
            name += "/";
        }
        items.push_back(name);
    }
    // Directory iteration has no defined order. Sorting makes the result comparable with a literal
    // list, which must itself be in byte order, with the "/" and " -> target" parts counted as
    // text.
    std::sort(items.begin(), items.end());
    return items;
}

// Names come back in the order the pass recorded them, duplicates included, so a test that expects
// several has to sort them or know that order.
std::vector<std::string> skippedNames(const JobResult &result, EntrySkip::Reason reason) {
    std::vector<std::string> names;
    for (const auto &skip : result.skipped) {
        if (skip.reason == reason) {
            names.push_back(skip.entryName);
        }
    }
    return names;
}

// Matches on the case name of the error, so a test can tell a refused path from an ordinary write
// failure without comparing whole error values.
std::vector<std::string> failedNames(const JobResult &result, std::string_view caseName) {
    std::vector<std::string> names;
    for (const auto &failure : result.failures) {
        if (failure.error.caseName() == caseName) {
            names.push_back(failure.entryName);
        }
    }
    return names;
}

// One extraction of a test archive into a fresh staging folder.
struct Extraction {
    // Held by reference: the scratch folder must outlive the Extraction, since the staging folder
    // lies inside it.
    ScratchFolder &folder;
    ArchiveSource source;
    std::vector<ArchiveEntry> entries;
    ExtractPlan plan;
    Staging staging;

    // The initializers depend on the order of the fields: entries and plan both read source, so
    // source has to stay declared before them. The archive may lie in another scratch folder; the
    // destination and staging are taken from the one passed in.
    Extraction(ScratchFolder &scratch, const fs::path &archive)
        : folder(scratch), source(ArchiveSource::forFile(Url::fileUrl(archive.string()))),
          entries(LibarchiveDriver::readListing(source, std::nullopt).entries.finish(NameEncoding::utf8)),
          plan{source.primaryURL(),
               Url::fileUrl(scratch.path().string(), true),
               std::nullopt,
               EntrySelection::all(),
               ConflictPolicy::ask,
               0,
               0},
          staging{Url::fileUrl((scratch / "staging").string(), true)} {
        // Staging exists from construction on, before run is called, so a test can put a file or a
        // link in it first and see how the pass treats it.
        fs::create_directory(scratch / "staging");
    }

    fs::path stagingPath() const { return staging.url.path(); }

    // Entries and plan are read at the time of the call, so changes made after construction take
    // effect. If the pass throws, the partly filled result is lost with the exception, and a test
    // can then judge just the error and the staging folder.
    JobResult run(ExtractEntryWriter::Writing writing = ExtractEntryWriter::Writing::direct,
                  const ExtractHooks &hooks = {}, const std::optional<std::string> &password = std::nullopt) {
        JobResult result;
        ExtractEntryWriter::write(source, entries, plan, password, hooks, staging, writing,
                                  ExtractEntryWriter::Writing::direct, result);
        return result;
    }
};

using testing::ScopedUmask;

constexpr Date january2020 = Date(std::chrono::seconds(1577934246)); // 2020-01-02 03:04:06 UTC

struct FormatCase {
    std::string name;
    std::string command; // packs the folder "docs" into "archive"
    // When false, the test leaves out its permission checks for this format but still compares
    // names, contents and times.
    bool keepsModes = true;
};

// GoogleTest finds this function by its name and argument type and uses it to describe the
// parameter, so a failure shows "tar" and not a dump of the struct's bytes.
void PrintTo(const FormatCase &testCase, std::ostream *stream) {
    *stream << testCase.name;
}

class ExtractEntryWriterFormatTests : public ::testing::TestWithParam<FormatCase> {};

// Extracts one archive twice, first whole and written directly, then without the link and written
// by the worker, and holds both results to the same checks. The tree has an empty folder and a
// link because those carry no data that would create them as a side effect.
TEST_P(ExtractEntryWriterFormatTests, ExtractsTheTreeWithModesAndTimes) {
    // With 022 the two modes under test pass unchanged: 0640 and 0755 have no write bit for group
    // or others. A stricter umask inherited from the shell would make the mode checks fail.
    const ScopedUmask umask(022);
    ScratchFolder folder;
    folder.write("docs/a.txt", "alpha");
    folder.write("docs/sub/run.sh", "#!/bin/sh\n");
    fs::create_directory(folder / "docs/empty");
    fs::create_symlink("a.txt", folder / "docs/link");
    fs::permissions(folder / "docs/a.txt", fs::perms(0640));
    fs::permissions(folder / "docs/sub/run.sh", fs::perms(0755));
    // A time in whole seconds can be compared exactly after a round trip, while the current time
    // would have a fraction that some formats cannot store. The year also differs from the moment
    // of extraction, so a time that was never restored is noticed.
    folder.run("touch -h -d '2020-01-02 03:04:06 UTC' docs/a.txt docs/sub/run.sh");
    folder.run(GetParam().command);

    Extraction extraction(folder, folder / "archive");
    // The plan's count, as the planner makes it: the entries other than folders.
    extraction.plan.entryCount =
        std::ranges::count_if(extraction.entries, [](const auto &entry) { return !entry.isDirectory; });
    std::vector<JobProgress> reports;
    const JobResult result = extraction.run(ExtractEntryWriter::Writing::direct,
                                            {[&](const JobProgress &progress) { reports.push_back(progress); }, {}});

    // The worker writes the same tree itself for a selection without the link.
    ScratchFolder other;
    // Uses the archive from the first folder but stages in its own, so the two trees cannot mix.
    Extraction byWorker(other, folder / "archive");
    std::set<std::int64_t> withoutLink;
    for (const auto &entry : byWorker.entries) {
        if (!entry.isSymbolicLink) {
            withoutLink.insert(entry.index);
        }
    }
    byWorker.plan.selection = EntrySelection::indexes(withoutLink);
    const JobResult written = byWorker.run(ExtractEntryWriter::Writing::byWorker);

    // The outcome is passed as a pointer so that the tuple does not copy the JobResult. The third
    // part holds the one link expected from the whole extraction, or nothing for the selection
    // that left it out.
    for (const auto &[out, outcome, link] :
         {std::tuple(extraction.stagingPath(), &result, std::vector<std::string>{"docs/link -> a.txt"}),
          std::tuple(byWorker.stagingPath(), &written, std::vector<std::string>{})}) {
        SCOPED_TRACE(out);
        std::vector<std::string> expected{"docs/", "docs/a.txt", "docs/empty/", "docs/sub/", "docs/sub/run.sh"};
        expected.insert(expected.end(), link.begin(), link.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(linkedTreeOf(out), expected);
        EXPECT_TRUE(outcome->failures.empty());
        EXPECT_TRUE(outcome->skipped.empty());
        // 5 bytes of "alpha" plus 10 of the script line with its newline. Folders and the link add
        // nothing, so both passes give the same total.
        EXPECT_EQ(outcome->bytesWritten, 15);
        EXPECT_EQ(readFile(out / "docs/a.txt"), "alpha");
        EXPECT_EQ(fs::last_write_time(out / "docs/a.txt"), fs::last_write_time(folder / "docs/a.txt"));
        if (GetParam().keepsModes) {
            EXPECT_EQ(testing::permissions(out / "docs/a.txt"), fs::perms(0640));
            EXPECT_EQ(testing::permissions(out / "docs/sub/run.sh"), fs::perms(0755));
        }
    }
    // An assertion that stops the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(reports.empty());
    // The last report names no entry: by then nothing is in progress.
    EXPECT_EQ(reports.back().currentEntryName, std::nullopt);
    // The count steps for the entries its total counts, never past it: folders stand outside both.
    for (const JobProgress &report : reports) {
        EXPECT_LE(report.completedEntries, report.totalEntries);
    }
    // Three here: a.txt, run.sh and the link. The count must reach the total as well as stay
    // within it, or progress would end short of complete.
    EXPECT_EQ(reports.back().completedEntries, extraction.plan.entryCount);
}

// The commands all leave their result under the bare name "archive", so the format has to be
// recognized from the content and not from an extension. The options -y of zip and -snl of 7zz
// store the link itself; without them its target would be packed as a second file.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExtractEntryWriterFormatTests,
    ::testing::Values(FormatCase{"tar", "bsdtar -cf archive docs"}, FormatCase{"tgz", "bsdtar -czf archive docs"},
                      FormatCase{"txz", "bsdtar -cJf archive docs"},
                      FormatCase{"tzst", "bsdtar --zstd -cf archive docs"},
                      FormatCase{"cpio", "find docs | cpio -o -H newc > archive"},
                      FormatCase{"zip", "zip -qry archive.zip docs && mv archive.zip archive"},
                      FormatCase{"sevenZip", "7zz a -snl archive.7z docs && mv archive.7z archive", false}),
    [](const auto &info) { return info.param.name; });

TEST(ExtractEntryWriterTests, ExtractsTheFixturesNoToolHereWrites) {
    const std::map<std::string, std::string> expected{
        {"rar.rar", "test.txt"},
        {"rar5_compressed.rar", "test.bin"},
        {"rar5_symlink.rar", "symlink.txt"},
        {"cab_1.cab", "dir1/file1"},
        {"lha_lh6.lzh", "dir"},
        {"zip_xz_multi.zipx", "bash.bashrc"},
    };
    for (const auto &[name, path] : expected) {
        ScratchFolder folder;
        Extraction extraction(folder, testing::sharedFixture(name));
        const JobResult result = extraction.run();
        EXPECT_TRUE(result.failures.empty()) << name;
        // Unlike the progress count, this one includes folders, so it is compared with the full
        // number of entries.
        EXPECT_EQ(result.succeededEntries, static_cast<std::int64_t>(extraction.entries.size())) << name;
        // symlink_status looks at the link itself. Plain exists on the path would follow it and
        // report a link with a missing target as absent.
        EXPECT_TRUE(fs::exists(fs::symlink_status(extraction.stagingPath() / path))) << name;
    }
}

TEST(ExtractEntryWriterTests, RefusesEveryEntryThatWouldLeaveTheStagingFolder) {
    ScratchFolder folder;
    folder.write("payload", "x");
    const Url payload = Url::fileUrl((folder / "payload").string());
    // Seventy nested folders make a name of 148 characters, far below the usual Linux path limit
    // of 4096 bytes, without any ".." or leading slash in it.
    std::string deep;
    for (int level = 0; level < 70; ++level) {
        deep += "d/";
    }
    {
        // The inner block destroys the writer before the archive is listed below, so the
        // Extraction reads a finished file.
        LibarchiveWriter writer(Url::fileUrl((folder / "crafted.tar").string()), LibarchiveWriteFormat::tar());
        writer.addFile("/abs.txt", payload, 1, january2020, 0644);
        writer.addFile("a/../../climb.txt", payload, 1, january2020, 0644);
        writer.addFile(deep + "deep.txt", payload, 1, january2020, 0644);
        writer.addSymlink("up", "../outside", january2020);
        writer.addSymlink("etc", "/etc", january2020);
        // Each link looks harmless on its own; together "l1/l2" would be the staging folder's parent.
        writer.addSymlink("l1", ".", january2020);
        writer.addSymlink("l1/l2", "..", january2020);
        writer.addFile("l1/l2/chain.txt", payload, 1, january2020, 0644);
        writer.addFile("kept.txt", payload, 1, january2020, 0644);
        writer.finish();
    }
    Extraction extraction(folder, folder / "crafted.tar");

    // Has to exist before the pass starts, since the records checked at the end are the ones it
    // captured meanwhile.
    ScopedLogCapture log;
    const JobResult result = extraction.run();

    // The entry stored as "/abs.txt" is reported without its leading slash. The chain file is
    // refused too, although the link it would have passed through is never made.
    const std::vector<std::string> refused{"abs.txt", "a/../../climb.txt", deep + "deep.txt", "up", "etc",
                                           "l1/l2",   "l1/l2/chain.txt"};
    auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(sorted(failedNames(result, "unsafePath")), sorted(refused));
    // A refused name is held by its failure alone: 130,000 long names would otherwise weigh twice again.
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_EQ(linkedTreeOf(extraction.stagingPath()), (std::vector<std::string>{"kept.txt", "l1 -> ."}));
    // Looks one level above staging, where the escapes would show: "a/../../climb.txt" resolves to
    // climb.txt in this folder, and so would chain.txt through "l1/l2".
    std::vector<std::string> beside;
    for (const auto &item : fs::directory_iterator(folder.path())) {
        beside.push_back(item.path().filename().string());
    }
    EXPECT_EQ(sorted(beside), (std::vector<std::string>{"crafted.tar", "payload", "staging"}));
    // Links count as well: kept.txt and l1.
    EXPECT_EQ(result.succeededEntries, 2);
    const auto warnings = log.sink().records();
    // Searches all records, so the test depends neither on their order nor on other messages
    // logged during the pass.
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const LogRecord &record) {
        return record.message == "Rejected unsafe entry (absolute)";
    }));
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const LogRecord &record) {
        return record.message == "Rejected symlink escaping the destination";
    }));
}

// A link is accepted or refused by where it leads once the archive's other links are in place,
// whether they come before or after it. Looking at each target's text alone would let "b" and
// "early" through.
TEST(ExtractEntryWriterTests, LinksAreJudgedThroughEachOtherAndAFileInTheWayIsAnOrdinaryFailure) {
    ScratchFolder folder;
    folder.write("payload", "x");
    const Url payload = Url::fileUrl((folder / "payload").string());
    {
        LibarchiveWriter writer(Url::fileUrl((folder / "chained.tar").string()), LibarchiveWriteFormat::tar());
        writer.addSymlink("a", ".", january2020);
        // Inside by its text alone, but "a" already leads to the staging folder, so this is its parent.
        writer.addSymlink("b", "a/..", january2020);
        // Inside while "later" does not exist; the link that comes next turns it into the parent as well.
        writer.addSymlink("early", "later/..", january2020);
        writer.addSymlink("later", ".", january2020);
        // A backslash is part of a name on Linux: "a\b" is one folder, so the two ".." climb out.
        writer.addSymlink("back", "a\\b/../../x", january2020);
        writer.addFile("file", payload, 1, january2020, 0644);
        writer.addFile("file/inner.txt", payload, 1, january2020, 0644);
        writer.finish();
    }
    Extraction extraction(folder, folder / "chained.tar");

    const JobResult result = extraction.run();

    // Written in sorted order already, so just the names from the result are sorted before
    // comparing.
    const std::vector<std::string> refused{"b", "back", "early"};
    auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(sorted(failedNames(result, "unsafePath")), refused);
    EXPECT_TRUE(result.skipped.empty());
    // A plain file where a folder is needed is no escape: the entry fails on its own.
    EXPECT_EQ(failedNames(result, "engineFailed"), std::vector<std::string>{"file/inner.txt"});
    EXPECT_EQ(linkedTreeOf(extraction.stagingPath()), (std::vector<std::string>{"a -> .", "file", "later -> ."}));
    // The links a and later, and file. The failed inner.txt neither counts nor stops the pass.
    EXPECT_EQ(result.succeededEntries, 3);
}

// Permission bits get the owner's write bit added and the umask taken away: 0444 becomes 0644,
// which 022 leaves alone; 04755 loses its set-user-ID bit and 027 cuts 0755 to 0750. A stored mode
// of 0 yields 0644, not the 0200 that adding the write bit alone would give.
TEST(ExtractEntryWriterTests, FileModesKeepTheOwnersWriteBitWithinTheUmask) {
    struct Case {
        std::uint16_t stored;
        mode_t umask;
        fs::perms expected;
    };
    for (const Case &testCase :
         {Case{0444, 022, fs::perms(0644)}, Case{04755, 027, fs::perms(0750)}, Case{0, 022, fs::perms(0644)}}) {
        ScratchFolder folder;
        folder.write("payload", "x");
        {
            LibarchiveWriter writer(Url::fileUrl((folder / "modes.tar").string()), LibarchiveWriteFormat::tar());
            writer.addFile("file", Url::fileUrl((folder / "payload").string()), 1, january2020, testCase.stored);
            writer.finish();
        }
        // Set after packing and kept until the permissions have been read, so the extraction runs
        // under the umask of the case.
        const ScopedUmask umask(testCase.umask);
        Extraction extraction(folder, folder / "modes.tar");
        extraction.run();
        EXPECT_EQ(testing::permissions(extraction.stagingPath() / "file"), testCase.expected) << testCase.stored;
    }
}

TEST(ExtractEntryWriterTests, AHardLinkCopiesOnlyWhatThisExtractionWrote) {
    ScratchFolder folder;
    folder.write("a.txt", "shared");
    // Both names share one inode, so bsdtar stores the second as a hard link to a.txt and not as
    // another copy of the data.
    folder.run("ln a.txt hard.txt && bsdtar -cf links.tar a.txt hard.txt");
    Extraction whole(folder, folder / "links.tar");
    whole.run();
    EXPECT_EQ(readFile(whole.stagingPath() / "hard.txt"), "shared");

    ScratchFolder other;
    Extraction linkOnly(other, folder / "links.tar");
    // Indexes start at 0, so this selects hard.txt and leaves out a.txt, the entry its data comes
    // from.
    linkOnly.plan.selection = EntrySelection::indexes({1});
    fs::copy_file(folder / "a.txt", linkOnly.stagingPath() / "a.txt"); // present, but not written by this pass
    const JobResult result = linkOnly.run();
    // The link is skipped, not failed, and the a.txt found in staging is not used as its source.
    // Copying it would pass off a file of unknown origin as the archive's content.
    EXPECT_EQ(skippedNames(result, EntrySkip::Reason::unsupportedEntryType), std::vector<std::string>{"hard.txt"});
    EXPECT_FALSE(fs::exists(linkOnly.stagingPath() / "hard.txt"));
}

// Removes the leading "top" once per entry: "top/b.txt" becomes "b.txt" and "top/top/a.txt"
// becomes "top/a.txt". The inner folder then takes the very name of the root that was lifted away,
// which must neither collide nor be stripped a second time.
TEST(ExtractEntryWriterTests, LiftsAFlattenedRootWhoseChildHasItsName) {
    ScratchFolder folder;
    folder.write("top/top/a.txt", "a");
    folder.write("top/b.txt", "b");
    folder.run("bsdtar -cf flat.tar top");
    Extraction extraction(folder, folder / "flat.tar");
    extraction.plan.flattenedRoot = "top";
    const JobResult result = extraction.run();
    EXPECT_EQ(linkedTreeOf(extraction.stagingPath()), (std::vector<std::string>{"b.txt", "top/", "top/a.txt"}));
    // The archive holds four entries, but the root itself produces nothing and is not counted.
    EXPECT_EQ(result.succeededEntries, 3);
}

// Supplies the suffixes of the test names, so the strings must be unique and limited to characters
// GoogleTest accepts there. With no default label in the switch, a compiler can warn when a new
// mode is not handled.
std::string writingName(ExtractEntryWriter::Writing writing) {
    switch (writing) {
    case ExtractEntryWriter::Writing::direct:
        return "direct";
    case ExtractEntryWriter::Writing::pipelined:
        return "pipelined";
    case ExtractEntryWriter::Writing::byWorker:
        break;
    }
    return "byWorker";
}

// Runs its tests once per way of writing, so the same guarantees on paths, partial files, errors
// and cancelling are demanded of all three.
class ExtractEntryWriterWriteModeTests : public ::testing::TestWithParam<ExtractEntryWriter::Writing> {};

// Whoever writes the data, nothing lands outside the staging folder: not by an entry's own path, and not through a
// link that already stands in the staging folder.
TEST_P(ExtractEntryWriterWriteModeTests, NothingIsWrittenOutsideStagingNorThroughALinkStandingThere) {
    ScratchFolder folder;
    folder.write("payload", "x");
    const Url payload = Url::fileUrl((folder / "payload").string());
    {
        LibarchiveWriter writer(Url::fileUrl((folder / "crafted.tar").string()), LibarchiveWriteFormat::tar());
        writer.addFile("/abs.txt", payload, 1, january2020, 0644);
        writer.addFile("a/../../climb.txt", payload, 1, january2020, 0644);
        writer.addFile("planted/through.txt", payload, 1, january2020, 0644);
        // A folder entry below the planted link is tried as well as a file, since making a folder
        // through it would also change something outside.
        writer.addDirectory("planted/made", january2020, 0755);
        writer.addFile("kept.txt", payload, 1, january2020, 0644);
        writer.finish();
    }
    Extraction extraction(folder, folder / "crafted.tar");
    fs::create_directory(folder / "outside");
    // The target is relative to the folder holding the link, so it leads from staging to "outside"
    // beside it. The link does not come from the archive, so checking the archive's own links
    // could not catch it.
    fs::create_directory_symlink("../outside", extraction.stagingPath() / "planted");

    const JobResult result = extraction.run(GetParam());

    const std::vector<std::string> refused{"a/../../climb.txt", "abs.txt", "planted/made", "planted/through.txt"};
    auto failed = failedNames(result, "unsafePath");
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, refused);
    EXPECT_TRUE(fs::is_empty(folder / "outside"));
    // The planted link is left as it was, neither replaced by a real folder nor removed.
    EXPECT_EQ(linkedTreeOf(extraction.stagingPath()), (std::vector<std::string>{"kept.txt", "planted -> ../outside"}));
    EXPECT_EQ(result.succeededEntries, 1);
}

TEST_P(ExtractEntryWriterWriteModeTests, ACrcErrorLeavesNoPartialFile) {
    ScratchFolder folder;
    folder.write("bad.txt", std::string(4096, 'Q'));
    folder.write("good.txt", "fine");
    // With -0 the data is stored uncompressed, so its bytes can be found and changed in the
    // archive directly.
    folder.run("zip -q -0 -X crc.zip bad.txt good.txt");
    std::string bytes = readFile(folder / "crc.zip");
    // The first run of 64 "Q" marks the start of the data of bad.txt, and 100 bytes further is
    // still well inside its 4096. One changed byte keeps all sizes and headers valid, so just the
    // checksum reveals it.
    bytes[bytes.find(std::string(64, 'Q')) + 100] = 'R';
    testing::writeFile(folder / "crc.zip", bytes);

    Extraction extraction(folder, folder / "crc.zip");
    const JobResult result = extraction.run(GetParam());
    // The damage costs this one entry: the pass goes on, and good.txt, which follows it, is
    // written.
    EXPECT_EQ(failedNames(result, "crcMismatch"), std::vector<std::string>{"bad.txt"});
    EXPECT_EQ(linkedTreeOf(extraction.stagingPath()), std::vector<std::string>{"good.txt"});
}

TEST_P(ExtractEntryWriterWriteModeTests, AWrongPasswordEndsThePassWithNothingWritten) {
    ScratchFolder folder;
    folder.write("a.txt", std::string(1000, 'a'));
    folder.write("b.txt", std::string(1000, 'b'));
    folder.run("zip -q -P secret locked.zip a.txt b.txt");
    Extraction extraction(folder, folder / "locked.zip");
    // Caught by hand and not with EXPECT_THROW, so that the kind of error can be checked too. A
    // wrong password ends the whole pass, where a checksum error would fail a single entry.
    try {
        extraction.run(GetParam(), {}, "wrong");
        ADD_FAILURE() << "the pass went on";
    } catch (const ArchiveError &error) {
        EXPECT_EQ(error.caseName(), "wrongPassword");
    }
    EXPECT_TRUE(fs::is_empty(extraction.stagingPath()));
}

TEST_P(ExtractEntryWriterWriteModeTests, AWriteFailureFailsOnlyItsOwnFile) {
    ScratchFolder folder;
    folder.write("big.bin", std::string(3 * 1024 * 1024, 'b'));
    folder.write("small.txt", "small");
    folder.write("tail.txt", "tail");
    folder.run("bsdtar -cf files.tar big.bin small.txt tail.txt");
    Extraction extraction(folder, folder / "files.tar");

    // The lambda confines the limit to the pass. The archive, itself over 3 MiB, is packed before
    // it applies, and the checks run after it is lifted. big.bin hits the limit a third of the way
    // through, while the other two files are a few bytes long.
    const JobResult result = [&] {
        const testing::ScopedFileSizeLimit limit(1024 * 1024);
        return extraction.run(GetParam());
    }();

    // Stops the test when the count is wrong, since front() below needs an element.
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures.front().entryName, "big.bin");
    EXPECT_EQ(linkedTreeOf(extraction.stagingPath()), (std::vector<std::string>{"small.txt", "tail.txt"}));
    EXPECT_EQ(result.succeededEntries, 2);
}

// A worker that writes decodes ahead of its writing, a few MiB at most: a file larger than that, between others,
// still arrives whole and in its place.
TEST_P(ExtractEntryWriterWriteModeTests, AFileLargerThanTheDecodingAheadArrivesWhole) {
    ScratchFolder folder;
    folder.write("first.txt", "first");
    folder.write("last.txt", "last");
    // Random bytes make a lost, repeated or swapped block visible, which a file of one repeated
    // letter would hide.
    folder.run("head -c 9000000 /dev/urandom > large.bin && bsdtar -cf files.tar first.txt large.bin last.txt");
    Extraction extraction(folder, folder / "files.tar");

    const JobResult result = extraction.run(GetParam());

    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.succeededEntries, 3);
    for (const std::string name : {"first.txt", "large.bin", "last.txt"}) {
        SCOPED_TRACE(name);
        // Compared inside EXPECT_TRUE so that a mismatch does not print nine million bytes, as
        // EXPECT_EQ would try to.
        EXPECT_TRUE(readFile(extraction.stagingPath() / name) == readFile(folder / name));
    }
}

TEST_P(ExtractEntryWriterWriteModeTests, CancellingStopsWithinTheFileAndLeavesNoPartialFile) {
    ScratchFolder folder;
    folder.write("big.bin", std::string(4 * 1024 * 1024, 'b'));
    folder.run("bsdtar -cf big.tar big.bin");
    Extraction extraction(folder, folder / "big.tar");
    JobControl control;
    std::stop_source stop;
    // run is handed neither the control nor the stop token, so the pass can learn of the stop just
    // through this scope, which must stay alive during the call.
    const JobControl::Scope scope({&control, stop.get_token()});
    std::vector<std::int64_t> reportedBytes;
    const ExtractHooks hooks{[&](const JobProgress &progress) {
                                 reportedBytes.push_back(progress.completedBytes);
                                 // Asks for the stop from within the first report, while the file
                                 // is still being extracted, so the moment of cancelling does not
                                 // depend on timing or a second thread.
                                 stop.request_stop();
                             },
                             {}};
    EXPECT_THROW(extraction.run(GetParam(), hooks), JobCancelled);
    // A second report would mean that the pass carried on after the stop was requested.
    ASSERT_EQ(reportedBytes.size(), 1u);
    // Shows that the first report came before the whole 4 MiB were done; otherwise the test would
    // cancel between files and prove nothing about stopping inside one.
    EXPECT_LT(reportedBytes.front(), 4 * 1024 * 1024);
    EXPECT_TRUE(fs::is_empty(extraction.stagingPath()));
}

// A worker that sends more of a file than its header states lies: the pass ends as damaged and leaves no file,
// neither longer nor cut at the size, whoever writes the data.
TEST_P(ExtractEntryWriterWriteModeTests, DataPastTheStatedSizeLeavesNoFile) {
    ScratchFolder folder;
    folder.write("a", std::string(4096, 'a'));
    folder.run("bsdtar -cf a.tar a");
    Extraction extraction(folder, folder / "a.tar");
    // The lie depends on the mode: a worker that writes the file itself is given "longer-placed",
    // while the two modes in which it does not are given an excess of data and an excess hole in
    // turn.
    const std::vector<std::string> lies = GetParam() == ExtractEntryWriter::Writing::byWorker
                                              ? std::vector<std::string>{"longer-placed"}
                                              : std::vector<std::string>{"longer-data", "longer-hole"};
    for (const auto &lie : lies) {
        SCOPED_TRACE(lie);
        ArchiveWorkerSettings lying;
        lying.executable = testing::standInWorkerPath();
        lying.arguments = {lie};
        // The archive was listed when the Extraction was built, before these settings apply, so
        // the 4096 bytes it states are genuine. The scope ends with each round, and the next lie
        // gets its own.
        const ArchiveWorkerSettings::Scope scope(lying);
        EXPECT_EQ(testing::thrownBy([&] { extraction.run(GetParam()); }),
                  ArchiveError::damaged(DamageReason::headerCorrupt));
        // Also the starting condition of the next round, which reuses the same staging folder.
        EXPECT_TRUE(fs::is_empty(extraction.stagingPath()));
    }
}

INSTANTIATE_TEST_SUITE_P(WriteModes, ExtractEntryWriterWriteModeTests,
                         ::testing::Values(ExtractEntryWriter::Writing::direct, ExtractEntryWriter::Writing::pipelined,
                                           ExtractEntryWriter::Writing::byWorker),
                         [](const auto &info) { return writingName(info.param); });

} // namespace
} // namespace kestro
