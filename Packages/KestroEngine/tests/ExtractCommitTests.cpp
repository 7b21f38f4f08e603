/*
 * Tests the last step of an extraction, which moves staged items to the destination. Taken names
 * are settled first, by policy or by a resolver, and then each item is renamed into place without
 * replacing whatever has turned up there meanwhile. The files are real; trouble comes from
 * FileSystem subclasses that override renameNoReplace and otherwise pass calls on to the base
 * class. Most tests stage files, commit through the fixture and check both folders and the
 * JobResult. Where an old item is to be replaced, a PrivateTrash is set up before the commit. The
 * final tests cover clear, uniqueURL and isLostRace on their own.
 */
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "CancellingFileSystem.h"
#include "ExtractCommitFixture.h"
#include "KestroTesting/PrivateTrash.h"
#include "ScopedUmask.h"

#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/JobControl.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/ScratchFolder.h"
#include "Operations/ExtractCommit.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::ExtractCommitFixture;
using testing::ScratchFolder;

// A file that cannot be opened gives an empty string, so a missing file shows up as a mismatch
// with the expected text and not as an exception.
std::string contents(const fs::path &path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

// Looks at direct children only, hidden ones included, and sorts them by their bytes: a space
// comes before a dot, so "b (1).txt" stands before "b.txt" in the expected lists.
std::vector<std::string> namesIn(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &item : fs::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the order of the URLs, unlike namesIn, so that tests can check the order in which items
// were placed.
std::vector<std::string> lastComponents(const std::vector<Url> &urls) {
    std::vector<std::string> names;
    for (const auto &url : urls) {
        names.push_back(url.lastPathComponent());
    }
    return names;
}

using testing::ScopedUmask;

// Another process that takes the target name just before each of the next `times` moves.
class RacingFileSystem : public FileSystem {
public:
    explicit RacingFileSystem(int times) : remaining_(times) {}
    std::error_code renameNoReplace(const fs::path &from, const fs::path &to) const override {
        if (remaining_ > 0) {
            --remaining_;
            // Written before the real rename, so that the rename itself finds the name taken and
            // returns the system's own error.
            testing::writeFile(to, "theirs");
        }
        return FileSystem::renameNoReplace(from, to);
    }

private:
    // The override is const, yet each call has to use up one of the races.
    mutable int remaining_;
};

// A destination on another file system: every rename out of the staging folder fails with EXDEV.
class CrossDeviceFileSystem : public FileSystem {
public:
    explicit CrossDeviceFileSystem(fs::path staging) : staging_(std::move(staging)) {}
    std::error_code renameNoReplace(const fs::path &from, const fs::path &to) const override {
        // Compares the parent folder, so only top-level items of the staging folder are refused. A
        // move that starts elsewhere, such as one within the destination, still works.
        if (from.parent_path() == staging_) {
            return std::make_error_code(std::errc::cross_device_link);
        }
        return FileSystem::renameNoReplace(from, to);
    }

private:
    fs::path staging_;
};

TEST(ExtractCommitTests, MovesItemsInNaturalOrderIntoAFreshDestination) {
    // Fixes the mask, so that a new folder gets 0777 less 022, the 0755 expected below, whatever
    // mask the test run was started with.
    const ScopedUmask umask(022);
    ExtractCommitFixture fixture;
    fixture.destination = fixture.scratch / "made" / "on" / "demand";
    for (const char *name : {"b.txt", "A.txt", "a10.txt", "a2.txt"}) {
        fixture.stage(name);
    }

    fixture.commit(ConflictPolicy::ask);

    // Runs of digits compare as numbers, which puts a2.txt before a10.txt; a plain sort of the
    // strings would swap them.
    EXPECT_EQ(lastComponents(fixture.result.outputURLs),
              (std::vector<std::string>{"A.txt", "a2.txt", "a10.txt", "b.txt"}));
    EXPECT_TRUE(namesIn(fixture.staging).empty());
    EXPECT_EQ(namesIn(fixture.destination).size(), 4u);
    // Folders made for the user have the user's usual permissions; only work folders are private.
    for (const fs::path &made : {fixture.scratch / "made", fixture.scratch / "made/on", fixture.destination}) {
        EXPECT_EQ(testing::permissions(made), fs::perms(0755)) << made;
    }
}

TEST(ExtractCommitTests, SettlesTakenNamesByPolicyWithoutMergingFolders) {
    struct Case {
        const char *label;
        ConflictPolicy policy;
        std::vector<std::string> outputs;
        std::vector<std::string> destination;
        const char *report;
        std::vector<EntryRename> renamed;
    };
    // The number is the first free one: "notes (1).txt" and "report (1).pdf" exist already, so
    // these two move on to (2), while .bashrc and data get (1).
    const std::vector<EntryRename> renamed{{".bashrc", ".bashrc (1)"},
                                           {"data", "data (1)"},
                                           {"notes.txt", "notes (2).txt"},
                                           {"report.pdf", "report (2).pdf"}};
    const std::vector<std::string> untouched{".bashrc",   "data",           "notes (1).txt",
                                             "notes.txt", "report (1).pdf", "report.pdf"};
    const std::vector<std::string> keptBoth{".bashrc",        ".bashrc (1)",   "data",      "data (1)",
                                            "notes (1).txt",  "notes (2).txt", "notes.txt", "report (1).pdf",
                                            "report (2).pdf", "report.pdf"};
    // Skip and overwrite leave the same names in the destination, so the text of report.pdf, "old"
    // or "new", is what tells them apart.
    const Case cases[] = {
        {"rename",
         ConflictPolicy::rename,
         {".bashrc (1)", "data (1)", "notes (2).txt", "report (2).pdf"},
         keptBoth,
         "old",
         renamed},
        {"ask without a resolver renames",
         ConflictPolicy::ask,
         {".bashrc (1)", "data (1)", "notes (2).txt", "report (2).pdf"},
         keptBoth,
         "old",
         renamed},
        {"skip", ConflictPolicy::skip, {}, untouched, "old", {}},
        {"overwrite", ConflictPolicy::overwrite, {".bashrc", "data", "notes.txt", "report.pdf"}, untouched, "new", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A commit changes both folders, so each policy starts from a fresh pair.
        ExtractCommitFixture fixture;
        const testing::PrivateTrash trash(fixture.scratch / "Trash");
        fixture.existing("report.pdf");
        fixture.existing("report (1).pdf");
        fixture.existing(".bashrc");
        fixture.existing("data/old.txt");
        // Links that lead nowhere still take their names.
        fs::create_directories(fixture.destination);
        // fs::exists follows links and would call this name free. The commit has to look at the
        // link itself, or "notes (1).txt" would be chosen although it is taken.
        fs::create_symlink("gone.txt", fixture.destination / "notes.txt");
        fs::create_symlink("gone.txt", fixture.destination / "notes (1).txt");
        fixture.stage("notes.txt");
        fixture.stage("report.pdf");
        fixture.stage(".bashrc");
        fixture.stage("data/new.txt");

        fixture.commit(c.policy);

        EXPECT_EQ(lastComponents(fixture.result.outputURLs), c.outputs);
        EXPECT_EQ(namesIn(fixture.destination), c.destination);
        EXPECT_EQ(contents(fixture.destination / "report.pdf"), c.report);
        EXPECT_EQ(fixture.result.renamed, c.renamed);
        // Only overwrite puts the staged file in place of the dangling link; under the other
        // policies the link must survive.
        EXPECT_EQ(fs::is_symlink(fixture.destination / "notes.txt"), c.policy != ConflictPolicy::overwrite);
        if (c.policy == ConflictPolicy::overwrite) {
            EXPECT_EQ(namesIn(fixture.destination / "data"), std::vector<std::string>{"new.txt"});
            EXPECT_EQ(contents(fixture.destination / "notes.txt"), "new");
        }
        if (c.policy == ConflictPolicy::skip) {
            // Each skipped item is reported by its top-level name: the folder is one skip as
            // "data", with no line for the file in it.
            EXPECT_EQ(fixture.result.skipped,
                      (std::vector<EntrySkip>{{".bashrc", EntrySkip::Reason::conflictSkipped},
                                              {"data", EntrySkip::Reason::conflictSkipped},
                                              {"notes.txt", EntrySkip::Reason::conflictSkipped},
                                              {"report.pdf", EntrySkip::Reason::conflictSkipped}}));
        }
    }
}

TEST(ExtractCommitTests, ResolverIsAskedPerTakenNameAndCanCancel) {
    ExtractCommitFixture fixture;
    fixture.existing("a.txt");
    fixture.existing("b.txt");
    fixture.stage("a.txt");
    fixture.stage("b.txt");
    fixture.stage("c.txt");
    std::vector<std::string> asked;
    ExtractHooks hooks;
    hooks.resolveConflict = [&](const Url &target) {
        asked.push_back(target.lastPathComponent());
        // The name has just been added, so the size is 1 at the first question: a.txt is answered
        // with overwrite and b.txt with cancel. No question comes for c.txt, whose name is free.
        return asked.size() == 1 ? ConflictDecision::overwrite : ConflictDecision::cancel;
    };

    EXPECT_THROW(fixture.commit(ConflictPolicy::ask, hooks), ArchiveError);

    EXPECT_EQ(asked, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(contents(fixture.destination / "a.txt"), "old") << "every name is settled before anything moves";
    EXPECT_EQ(contents(fixture.destination / "b.txt"), "old");
    EXPECT_TRUE(fs::exists(fixture.staging / "c.txt")) << "items stay staged";
}

TEST(ExtractCommitTests, ALostRaceIsReexaminedAndNeverReplacesTheOtherWriter) {
    ExtractCommitFixture fixture;
    fixture.stage("report.pdf");
    // The other writer takes report.pdf just before the first move, which fails. The name is then
    // settled again, and the second move, to "report (1).pdf", meets no rival.
    const RacingFileSystem racingOnce(1);

    fixture.commit(ConflictPolicy::rename, {}, racingOnce);

    EXPECT_EQ(lastComponents(fixture.result.outputURLs), std::vector<std::string>{"report (1).pdf"});
    EXPECT_EQ(contents(fixture.destination / "report.pdf"), "theirs");
    EXPECT_EQ(contents(fixture.destination / "report (1).pdf"), "new");
}

TEST(ExtractCommitTests, ANameTakenOverAndOverEndsAsBusy) {
    ExtractCommitFixture fixture;
    fixture.stage("report.pdf");
    // Far more races than the commit has tries, so it is the commit that has to give up.
    const RacingFileSystem alwaysRacing(1000);
    try {
        fixture.commit(ConflictPolicy::rename, {}, alwaysRacing);
        FAIL() << "expected fileBusy";
    } catch (const ArchiveError &error) {
        EXPECT_EQ(error.caseName(), "fileBusy");
    }
    EXPECT_EQ(contents(fixture.staging / "report.pdf"), "new");
    // Each lost move leaves one file of the other writer, so 16 files mean 16 tries: report.pdf,
    // then "report (1).pdf" up to "report (15).pdf".
    EXPECT_EQ(namesIn(fixture.destination).size(), 16u) << "one name taken by the other writer per move";
}

TEST(ExtractCommitTests, AcrossFileSystemsCopiesLinksAsLinksThenRemovesTheOriginal) {
    ExtractCommitFixture fixture;
    const testing::PrivateTrash trash(fixture.scratch / "Trash");
    fixture.stage("tree/file.txt");
    fs::create_symlink("file.txt", fixture.staging / "tree" / "link");
    fixture.existing("taken.txt");
    fixture.stage("taken.txt");
    // Every rename out of the staging folder is refused, so both the new tree and the replacement
    // for taken.txt have to be copied.
    const CrossDeviceFileSystem otherVolume(fixture.staging);

    fixture.commit(ConflictPolicy::overwrite, {}, otherVolume);

    EXPECT_EQ(contents(fixture.destination / "tree" / "file.txt"), "new");
    EXPECT_TRUE(fs::is_symlink(fixture.destination / "tree" / "link"));
    // read_symlink gives the stored target. It must still be the relative "file.txt"; an absolute
    // path into the staging folder would lead nowhere once that folder is gone.
    EXPECT_EQ(fs::read_symlink(fixture.destination / "tree" / "link"), "file.txt");
    EXPECT_EQ(contents(fixture.destination / "taken.txt"), "new");
    EXPECT_TRUE(namesIn(fixture.staging).empty());
    EXPECT_EQ(namesIn(fixture.destination), (std::vector<std::string>{"taken.txt", "tree"})) << "no hidden leftovers";
}

TEST(ExtractCommitTests, AcrossFileSystemsKeepsModesAndModificationTimes) {
    // With this mask, whatever is created during the copy loses its group and other bits, so modes
    // such as 0775 arrive only if the copy sets them itself.
    const ScopedUmask umask(077);
    ExtractCommitFixture fixture;
    fixture.stage("tree/sub/run.sh");
    fixture.stage("tree/notes.txt");
    fs::create_symlink("notes.txt", fixture.staging / "tree" / "link");
    // 400 days back, so that a time stamped by the copying cannot match it by chance.
    const auto then = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    // The link is left out because fs::permissions and fs::last_write_time follow links by default
    // and would act on notes.txt instead.
    const struct {
        const char *path;
        fs::perms mode;
    } items[] = {{"tree", fs::perms(0751)},
                 {"tree/sub", fs::perms(0775)},
                 {"tree/sub/run.sh", fs::perms(0755)},
                 {"tree/notes.txt", fs::perms(0644)}};
    for (const auto &item : items) {
        fs::permissions(fixture.staging / item.path, item.mode);
    }
    for (const auto &item : items) { // files first would touch no folder date, but this order proves it
        fs::last_write_time(fixture.staging / item.path, then);
    }

    fixture.commit(ConflictPolicy::ask, {}, CrossDeviceFileSystem(fixture.staging));

    for (const auto &item : items) {
        EXPECT_EQ(testing::permissions(fixture.destination / item.path), item.mode) << item.path;
        EXPECT_EQ(fs::last_write_time(fixture.destination / item.path), then) << item.path;
    }
    EXPECT_EQ(fs::read_symlink(fixture.destination / "tree" / "link"), "notes.txt");
}

// Lets the old item be set aside, then refuses every further move: neither the new item nor the old one gets in.
class RefusingAfterSettingAside : public FileSystem {
public:
    std::error_code renameNoReplace(const fs::path &from, const fs::path &to) const override {
        if (calls_++ == 0) {
            return FileSystem::renameNoReplace(from, to);
        }
        return std::make_error_code(std::errc::permission_denied);
    }

private:
    // Counts over the whole life of the object, so one instance serves one commit.
    mutable int calls_ = 0;
};

TEST(ExtractCommitTests, AnOldItemThatCannotBePutBackIsLoggedWithItsHiddenName) {
    ExtractCommitFixture fixture;
    const testing::PrivateTrash trash(fixture.scratch / "Trash");
    fixture.existing("report.pdf");
    fixture.stage("report.pdf");
    ScopedLogCapture log;

    // Nothing has been placed when the move fails, so the error leaves the commit as an exception
    // instead of being recorded in result.failures.
    EXPECT_THROW(fixture.commit(ConflictPolicy::overwrite, {}, RefusingAfterSettingAside()), fs::filesystem_error);

    const auto names = namesIn(fixture.destination);
    ASSERT_EQ(names.size(), 1u);
    const std::string hidden = names.front();
    // The old file is still in the destination, under the hidden name it was given when it was set
    // aside; it must be neither lost nor left in the staging folder.
    EXPECT_TRUE(hidden.starts_with(Staging::prefix)) << hidden;
    EXPECT_EQ(contents(fixture.destination / hidden), "old");
    const auto records = log.sink().records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [&](const LogRecord &record) {
                                // The line has to give the hidden name in full, since that is the
                                // only way to find the old file again. The original name may
                                // appear only as its file token, never in plain text.
                                return record.level == LogLevel::error &&
                                       record.message.find(hidden) != std::string::npos &&
                                       record.message.find(Log::fileToken(std::string_view("report.pdf"))) !=
                                           std::string::npos &&
                                       record.message.find("report.pdf") == std::string::npos;
                            }))
        << "no line names " << hidden;
}

TEST(ExtractCommitTests, AReplacedFolderGoesWholeToTheTrashAndIsNeverMerged) {
    ExtractCommitFixture fixture;
    const testing::PrivateTrash trash(fixture.scratch / "Trash");
    fixture.existing("sub/e.txt");
    fixture.existing("sub/keep.txt");
    fixture.stage("sub/e.txt");

    fixture.commit(ConflictPolicy::overwrite);

    EXPECT_EQ(namesIn(fixture.destination / "sub"), std::vector<std::string>{"e.txt"});
    EXPECT_EQ(contents(fixture.destination / "sub/e.txt"), "new");
    // keep.txt has no counterpart in the staging folder, so it would be the first thing lost if
    // the old folder were replaced file by file or deleted.
    EXPECT_EQ(contents(trash.files() / "sub/keep.txt"), "old");
    // The Path line records where the item came from, which is needed to restore it. The newline
    // in the search text makes the match end there, so a longer path that merely starts the same
    // does not pass.
    EXPECT_NE(trash.info("sub").find("Path=" + (fixture.destination / "sub").string() + "\n"), std::string::npos)
        << trash.info("sub");
    EXPECT_EQ(namesIn(fixture.destination), std::vector<std::string>{"sub"}) << "no hidden item stays behind";
}

TEST(ExtractCommitTests, CancelAnsweredForAnyNameLeavesTheDestinationAsItWas) {
    ExtractCommitFixture fixture;
    fixture.stage("a.txt");
    fixture.stage("b.txt");
    fixture.existing("b.txt");

    // The braces fill ExtractHooks by position: the first member stays empty and the second is
    // resolveConflict.
    EXPECT_THROW(fixture.commit(ConflictPolicy::ask, {{}, [](const Url &) { return ConflictDecision::cancel; }}),
                 ArchiveError);

    // a.txt comes first and its name is free, yet it must not have been moved by the time the
    // answer for b.txt cancels the job.
    EXPECT_EQ(namesIn(fixture.destination), std::vector<std::string>{"b.txt"});
}

TEST(ExtractCommitTests, AJobCancelledDuringTheMovesFinishesTheCommit) {
    ExtractCommitFixture fixture;
    for (const auto *name : {"a.txt", "b.txt", "c/d.txt"}) {
        fixture.stage(name);
    }
    fixture.existing("b.txt");
    const testing::PrivateTrash trash(fixture.scratch / "Trash");
    std::stop_source stop;
    JobControl control;
    // Makes the control and the stop token those of the current job while the commit runs. It is
    // declared after both, so it is destroyed before them.
    const JobControl::Scope scope({&control, stop.get_token()});

    fixture.commit(ConflictPolicy::overwrite, {}, testing::CancellingFileSystem(stop));

    // Shows that the cancel really came during the commit; without it, the checks below would pass
    // for an undisturbed run too.
    EXPECT_TRUE(stop.stop_requested());
    EXPECT_EQ(lastComponents(fixture.result.outputURLs), (std::vector<std::string>{"a.txt", "b.txt", "c"}));
    EXPECT_EQ(contents(fixture.destination / "b.txt"), "new");
}

TEST(ExtractCommitTests, NeverReplacesTheArchiveOrAFolderThatHoldsIt) {
    struct Case {
        const char *name;
        const char *staged;
        const char *archive;
        bool throughLink;
    };
    // The archive paths begin with "out", the fixture's destination, so the archive lies exactly
    // where the staged item wants to go or in a folder of that name.
    for (const auto &[name, staged, archive, throughLink] : {
             Case{"a folder holding the archive", "sub/e.txt", "out/sub/deep/a.zip", false},
             Case{"the archive itself", "a.zip", "out/a.zip", false},
             Case{"the folder, the archive named through a link", "sub/e.txt", "out/sub/a.zip", true},
         }) {
        SCOPED_TRACE(name);
        ExtractCommitFixture fixture;
        fixture.scratch.write(archive, "the archive");
        fixture.stage(staged);
        fixture.archive = fixture.scratch / archive;
        if (throughLink) {
            // Named through the link, the archive's path has no text in common with out/sub.
            // Comparing the paths as strings would miss that this folder holds it, so the link has
            // to be resolved.
            fs::create_directory_symlink(fixture.destination / "sub", fixture.scratch / "link");
            fixture.archive = fixture.scratch / "link" / fs::path(archive).filename();
        }
        // The first component is the name contested in the destination: "sub/e.txt" gives "sub"
        // and "a.zip" gives itself.
        const std::string top = fs::path(staged).begin()->string();

        // The resolver asks for overwrite each time. The item must be placed under another name
        // all the same, which is why renamed is expected to hold one entry.
        fixture.commit(ConflictPolicy::ask, {{}, [](const Url &) { return ConflictDecision::overwrite; }});

        EXPECT_EQ(contents(fixture.scratch / archive), "the archive");
        ASSERT_EQ(fixture.result.renamed.size(), 1u);
        EXPECT_EQ(fixture.result.renamed.front().from, top);
    }
}

TEST(ExtractCommitTests, ARetryMergesIntoTheFoldersItsFirstRunMade) {
    struct Case {
        const char *label;
        // Already in the first run's folder besides its own files.
        std::optional<std::string> taken;
        std::vector<std::string> asked;
        std::vector<std::string> inside;
    };
    const Case cases[] = {
        {"nothing of the retry is there yet", std::nullopt, {}, {"a.txt", "b.txt"}},
        {"a file of the retry is there: asked about that file alone",
         "data/sub/b.txt",
         {"data/sub/b.txt"},
         {"a.txt", "b (1).txt", "b.txt"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ExtractCommitFixture fixture;
        fixture.existing("data/sub/a.txt");
        if (c.taken) {
            fixture.existing(*c.taken);
        }
        fixture.stage("data/sub/b.txt");
        // Marks the destination's data folder as made by the first run, so the name "data" is no
        // conflict and the commit goes down into the folder, two levels deep here.
        fixture.ownFolders = {Url::fileUrl((fixture.destination / "data").string(), true)};
        std::vector<std::string> asked;
        ExtractHooks hooks;
        hooks.resolveConflict = [&](const Url &target) {
            // Recorded relative to the destination, so the expected "data/sub/b.txt" proves that
            // the question was about the file and not about data or data/sub.
            asked.push_back(fs::path(target.path()).lexically_relative(fixture.destination).string());
            return ConflictDecision::rename;
        };

        fixture.commit(ConflictPolicy::ask, hooks);

        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(namesIn(fixture.destination), std::vector<std::string>{"data"});
        EXPECT_EQ(namesIn(fixture.destination / "data/sub"), c.inside);
        // A file that was there keeps its text, because the answer sends the staged one to "b
        // (1).txt"; otherwise b.txt is the staged file itself.
        EXPECT_EQ(contents(fixture.destination / "data/sub/b.txt"), c.taken ? "old" : "new");
        // The output is the top-level folder, not the file merged into it.
        EXPECT_EQ(lastComponents(fixture.result.outputURLs), std::vector<std::string>{"data"});
    }
}

// Refuses the move of one staged item with EACCES.
class RefusingOneMove : public FileSystem {
public:
    explicit RefusingOneMove(std::string name) : name_(std::move(name)) {}
    std::error_code renameNoReplace(const fs::path &from, const fs::path &to) const override {
        // Goes by the last component alone, so an item deeper in the staging folder, such as
        // data/b.txt, is refused as well.
        if (from.filename() == name_) {
            return std::make_error_code(std::errc::permission_denied);
        }
        return FileSystem::renameNoReplace(from, to);
    }

private:
    std::string name_;
};

TEST(ExtractCommitTests, AnItemThatCannotBePlacedAfterOthersIsReportedBesideThem) {
    for (const std::string refused : {"b.txt", "a.txt"}) {
        SCOPED_TRACE(refused);
        ExtractCommitFixture fixture;
        // The root was dropped from the staged paths, but a failure has to name the entry as the
        // archive does: the staged b.txt is reported as "root/b.txt".
        fixture.flattenedRoot = "root";
        for (const auto *name : {"a.txt", "b.txt", "c.txt"}) {
            fixture.stage(name);
        }
        // Items are placed in name order, so a refusal of a.txt strikes first and one of b.txt
        // strikes when a.txt is already in place. That difference decides between an exception and
        // a reported failure.
        if (refused == "a.txt") {
            // Nothing in place yet: the job fails with the destination as it was.
            EXPECT_THROW(fixture.commit(ConflictPolicy::rename, {}, RefusingOneMove(refused)), fs::filesystem_error);
            EXPECT_TRUE(namesIn(fixture.destination).empty());
            continue;
        }

        // Must not throw: with a.txt in place, the refusal goes into failures and the commit
        // carries on with c.txt.
        fixture.commit(ConflictPolicy::rename, {}, RefusingOneMove(refused));

        EXPECT_EQ(lastComponents(fixture.result.outputURLs), (std::vector<std::string>{"a.txt", "c.txt"}));
        ASSERT_EQ(fixture.result.failures.size(), 1U);
        EXPECT_EQ(fixture.result.failures.front().entryName, "root/b.txt");
        EXPECT_EQ(fixture.result.failures.front().error.caseName(), "permissionDenied");
    }
}

// A retry's folder merges into the first run's: a file of it placed there counts as placed, so that the next one
// that cannot be is reported beside it, by its own entry name.
TEST(ExtractCommitTests, AFileThatCannotBeMergedAfterAnotherIsReportedBesideIt) {
    ExtractCommitFixture fixture;
    fixture.existing("data/first-run.txt");
    fixture.stage("data/a.txt");
    fixture.stage("data/b.txt");
    // Because data is an own folder, its files are moved one by one and the refusal meets b.txt.
    // Moved as a whole, the folder's own name would not match and nothing would be refused.
    fixture.ownFolders = {Url::fileUrl((fixture.destination / "data").string(), true)};

    fixture.commit(ConflictPolicy::ask, {}, RefusingOneMove("b.txt"));

    EXPECT_EQ(namesIn(fixture.destination / "data"), (std::vector<std::string>{"a.txt", "first-run.txt"}));
    EXPECT_EQ(lastComponents(fixture.result.outputURLs), std::vector<std::string>{"data"});
    ASSERT_EQ(fixture.result.failures.size(), 1U);
    EXPECT_EQ(fixture.result.failures.front().entryName, "data/b.txt");
    EXPECT_EQ(fixture.result.failures.front().error.caseName(), "permissionDenied");
}

TEST(ExtractCommitTests, EmptyStagingOnlyCreatesTheDestination) {
    ExtractCommitFixture fixture;
    // Neither the fixture nor this test creates the destination, so the directory found below was
    // made by the commit.
    fixture.commit(ConflictPolicy::ask);
    EXPECT_TRUE(fs::is_directory(fixture.destination));
    EXPECT_TRUE(fixture.result.outputURLs.empty());
}

TEST(ExtractCommitTests, ClearEmptiesTheFolderButKeepsIt) {
    ExtractCommitFixture fixture;
    fixture.stage("a/b.txt");
    // A name with a leading dot must be removed too, and so must the folder above with its
    // contents.
    fixture.stage(".hidden");
    ExtractCommit::clear(Url::fileUrl(fixture.staging.string(), true));
    EXPECT_TRUE(fs::is_directory(fixture.staging));
    EXPECT_TRUE(namesIn(fixture.staging).empty());
}

TEST(UniqueURLTests, CountsUpBeforeTheExtension) {
    ScratchFolder scratch;
    // The only file that exists. The names passed in are not on disk, yet each still gets a
    // number: uniqueURL starts at (1) without looking at the name itself, and report.pdf moves on
    // to (2) because (1) is taken.
    scratch.write("report (1).pdf", "");
    const struct {
        std::string name;
        bool isFolder;
        std::string expected;
    } cases[] = {
        {"report.pdf", false, "report (2).pdf"},
        {"data", true, "data (1)"},
        {".bashrc", false, ".bashrc (1)"},
        {"archive.tar.gz", false, "archive.tar (1).gz"},
    };
    // Only the last extension is split off, so archive.tar.gz becomes "archive.tar (1).gz". The
    // leading dot of .bashrc starts no extension, so its number goes at the end.
    for (const auto &c : cases) {
        const Url taken = Url::fileUrl((scratch / c.name).string(), c.isFolder);
        EXPECT_EQ(ExtractOperation::uniqueURL(taken).lastPathComponent(), c.expected) << c.name;
    }
}

TEST(ExtractCommitTests, LostRaceIsRecognisedByCodeOrByTheTargetAppearing) {
    ScratchFolder scratch;
    scratch.write("there", "");
    const Url free = Url::fileUrl((scratch / "free").string());
    const Url there = Url::fileUrl((scratch / "there").string());
    const FileSystem &fileSystem = FileSystem::standard();
    // The target is free in these two checks, so the code alone has to mark the race as lost.
    EXPECT_TRUE(ExtractCommit::isLostRace(std::make_error_code(std::errc::file_exists), free, fileSystem));
    EXPECT_TRUE(ExtractCommit::isLostRace(std::make_error_code(std::errc::directory_not_empty), free, fileSystem));
    // An I/O error says nothing about a race, but the target is there now, and that is enough.
    // With the target free, as in the last check, the same code stays an ordinary failure.
    EXPECT_TRUE(ExtractCommit::isLostRace(std::make_error_code(std::errc::io_error), there, fileSystem));
    EXPECT_FALSE(ExtractCommit::isLostRace(std::make_error_code(std::errc::io_error), free, fileSystem));
}

} // namespace
} // namespace kestro
