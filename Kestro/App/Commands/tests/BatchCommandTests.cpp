/*
 * Runs the batch extract and batch compress commands with real archives in a scratch folder and
 * checks what the user and the caller get back. Each test sets the sheet answers on a fresh
 * CommandsHarness, awaits one command to its end, then compares the returned ActionResult with the
 * task records, reports, toast and files on disk. The extract tests cover how failures are
 * reported, the compress tests how archive names are chosen.
 */
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "CommandsHarness.h"
#include "KestroCore/L10n.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/SevenZipDriver.h"

namespace kestro {
namespace {

using testing::awaitTask;
using testing::CommandsHarness;

// Keeps order and repeats, so a test can tell two rows of one name from a single merged row.
std::vector<std::string> rowNames(const JobResult &summary) {
    std::vector<std::string> names;
    for (const auto &failure : summary.failures) {
        names.push_back(failure.entryName);
    }
    return names;
}

TEST(BatchExtract, ThreeArchivesEndInOneReportWithTheDamagedOneUnderItsOwnError) {
    CommandsHarness harness;
    const auto good = harness.zip("in", "one");
    const auto bad = harness.damaged("in", "broken");
    // Random bytes do not compress, so 150000 bytes in volumes of 65536 give three parts, .001 to
    // .003. The source folder is removed, leaving only the volumes in the input folder.
    harness.scratch.run("mkdir -p in/set && head -c 150000 /dev/urandom > in/set/big.bin && cd in/set && "
                        "7zz a -v64k ../set.7z big.bin && cd .. && rm -r set");
    harness.extractChoice = testing::choiceInto(harness.url("out", true));

    // Two parts of the one volume set count as one archive, named by its first part.
    const auto result = awaitTask<ActionResult>([&] {
        // The first part is left out on purpose: the command has to find set.7z.001 from the later
        // ones.
        return harness.commands.batchExtract({good, harness.url("in/set.7z.002"), bad, harness.url("in/set.7z.003")},
                                             std::nullopt);
    });

    // Four inputs make three archives, since .002 and .003 merge. The sheet is asked once for the
    // whole batch, with an empty name.
    EXPECT_EQ(harness.extractSheetsAsked, (std::vector<std::pair<std::string, std::int64_t>>{{"", 3}}));
    EXPECT_EQ(result.succeeded, (std::vector<Url>{good, harness.url("in/set.7z.001")}));
    ASSERT_EQ(result.failures.size(), 1U);
    EXPECT_EQ(result.failures[0].url, bad);
    EXPECT_TRUE(harness.exists("out/one.txt"));
    EXPECT_TRUE(harness.exists("out/big.bin"));
    // The damaged zip's failed job is recorded beside the two that extracted.
    EXPECT_EQ(harness.records(TaskKind::extract).size(), 3U);
    ASSERT_EQ(harness.reports.size(), 1U);
    // The count in the title is of archives, the failed one included, while succeededEntries below
    // counts only the two that extracted.
    EXPECT_EQ(harness.reports[0].name, L10n::format("report.batch.name %lld", {std::int64_t{3}}));
    EXPECT_EQ(harness.reports[0].result.succeededEntries, 2);
    ASSERT_EQ(harness.reports[0].result.failures.size(), 1U);
    EXPECT_EQ(harness.reports[0].result.failures[0].entryName, "broken.zip");
    // BatchTally falls back on cancelled when it is handed no error, so this shows that the job's
    // real error reached the tally.
    EXPECT_NE(harness.reports[0].result.failures[0].error, ArchiveError::cancelled());
    EXPECT_EQ(harness.reports[0].result.failures[0].error.errorDescription(), result.failures[0].reason);
    EXPECT_TRUE(harness.jobs.errorsShown.empty());
}

TEST(BatchExtract, ArchivesOfOneNameInTwoFoldersKeepTwoRows) {
    CommandsHarness harness;
    const auto first = harness.damaged("x", "same");
    const auto second = harness.damaged("y", "same");
    harness.extractChoice = testing::choiceInto(harness.url("out", true));

    const auto result = awaitTask<ActionResult>([&] {
        return harness.commands.batchExtract({first, second}, std::nullopt);
    });

    EXPECT_EQ(result.failures.size(), 2U);
    ASSERT_EQ(harness.reports.size(), 1U);
    // The rows carry file names without folders, so x/same.zip and y/same.zip look alike. Anything
    // that keyed rows by name would leave one.
    EXPECT_EQ(rowNames(harness.reports[0].result), (std::vector<std::string>{"same.zip", "same.zip"}));
    // The report is the one word on each failure: no alert comes before it.
    EXPECT_TRUE(harness.jobs.errorsShown.empty());
}

TEST(BatchExtract, AllExtractedShowsTheToastAndACancelledSheetNothing) {
    CommandsHarness harness;
    const auto first = harness.zip("in", "one");
    const auto second = harness.zip("in", "two");

    // extractChoice is still empty here, which the harness's sheet hands back as a cancelled
    // sheet.
    const auto cancelled = awaitTask<ActionResult>([&] {
        return harness.commands.batchExtract({first, second}, std::nullopt);
    });
    EXPECT_TRUE(cancelled.succeeded.empty());
    // Cancelling must leave no task record behind, not even a cancelled one.
    EXPECT_TRUE(harness.jobs.tasks.records().empty());

    harness.extractChoice = testing::choiceInto(harness.url("out", true));
    const auto result = awaitTask<ActionResult>([&] {
        return harness.commands.batchExtract({first, second}, std::nullopt);
    });
    EXPECT_EQ(result.succeeded.size(), 2U);
    // A report appears only when something failed; a batch that fully succeeded gets the toast
    // instead.
    EXPECT_TRUE(harness.reports.empty());
    EXPECT_EQ(harness.jobs.toastText().toStdString(), L10n::format("toast.batchExtracted %lld", {std::int64_t{2}}));
}

// "a.txt", "a.png" and "a.txt" again would all make "a.zip": each gets an archive of its own, and the sound
// chosen for compressions plays once for the batch.
TEST(BatchCompress, EachInputKeepsItsOwnArchiveWhenNamesClash) {
    CommandsHarness harness;
    harness.scratch.write("in/a.txt", "text");
    harness.scratch.write("in/a.png", "picture");
    auto settings = harness.settings.settings();
    // The sound is set in the stored compress settings, because the batch sheet's answer below
    // carries only the mode.
    settings.compressAfter = PostActions{.playSound = true};
    harness.settings.setSettings(settings);
    harness.commands.hooks.batchCompressSheet =
        [](std::vector<Url>, AppCommands::Window) -> QCoro::Task<std::optional<BatchCompressChoice>> {
        co_return BatchCompressChoice{.mode = BatchCompressChoice::Mode::separately};
    };
    const auto text = harness.url("in/a.txt");
    const auto picture = harness.url("in/a.png");

    const auto result = awaitTask<ActionResult>([&] {
        return harness.commands.batchCompress({text, picture, text}, std::nullopt);
    });

    // The same URL is listed twice in succeeded: a repeated input is a request of its own and is
    // not merged.
    EXPECT_EQ(result.succeeded, (std::vector<Url>{text, picture, text}));
    ASSERT_EQ(result.outputURLs.size(), 3U);
    // A set drops equal URLs, so a size of three proves that no two jobs wrote to the same
    // archive.
    EXPECT_EQ(std::set<Url>(result.outputURLs.begin(), result.outputURLs.end()).size(), 3U);
    for (const auto &output : result.outputURLs) {
        EXPECT_TRUE(std::filesystem::exists(output.path())) << output.path();
    }
    EXPECT_EQ(harness.records(TaskKind::create).size(), 3U);
    // Three jobs ran but one sound played, so the post-action belongs to the batch and not to each
    // job.
    EXPECT_EQ(harness.jobs.actions->sounds, 1);
    EXPECT_EQ(harness.jobs.toastText().toStdString(), L10n::format("toast.batchCompressed %lld", {std::int64_t{3}}));
}

// Inputs whose archives would share a name get distinct names before any job is queued, free on disk and within the
// batch, so jobs running side by side never take or replace each other's archive. A file already there is asked
// about once, up front.
TEST(BatchCompress, NamesAreSettledBeforeAnyJobIsQueued) {
    // onDisk names a file placed in the folder beforehand, or is null for none. The answer matters
    // only in the cases that expect a prompt.
    struct Case {
        const char *label;
        const char *onDisk;
        ConflictDecision answer;
        std::vector<std::string> written;
        int prompts;
    };
    // Names are given out in input order. With "a (1).zip" taken, the first input gets a.zip, the
    // second skips to (2) and the third gets (3), without a prompt, because the plain name was
    // free. With a.zip taken there is one prompt: rename moves the first input to (1), overwrite
    // lets it have a.zip, and cancel drops it, so the other two get (1) and (2).
    const Case cases[] = {
        {"nothing there", nullptr, ConflictDecision::rename, {"a.zip", "a (1).zip", "a (2).zip"}, 0},
        {"a numbered name taken", "a (1).zip", ConflictDecision::rename, {"a.zip", "a (2).zip", "a (3).zip"}, 0},
        {"kept beside", "a.zip", ConflictDecision::rename, {"a (1).zip", "a (2).zip", "a (3).zip"}, 1},
        {"replaced", "a.zip", ConflictDecision::overwrite, {"a.zip", "a (1).zip", "a (2).zip"}, 1},
        {"left alone", "a.zip", ConflictDecision::cancel, {"a (1).zip", "a (2).zip"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        CommandsHarness harness;
        // Three slots let all three jobs run at once, the situation in which names chosen late
        // could collide.
        harness.jobs.queue.setConcurrencyLimit(3);
        harness.scratch.write("in/a.txt", "text");
        harness.scratch.write("in/a.png", "picture");
        if (c.onDisk != nullptr) {
            harness.scratch.write(std::string("in/") + c.onDisk, "someone else's");
        }
        harness.commands.hooks.batchCompressSheet =
            [](std::vector<Url>, AppCommands::Window) -> QCoro::Task<std::optional<BatchCompressChoice>> {
            co_return BatchCompressChoice{.mode = BatchCompressChoice::Mode::separately};
        };
        int prompts = 0;
        // Replaces the harness's prompt, which would answer rename in every case.
        harness.jobs.coordinator.outputConflictPrompt = [&](Url,
                                                            JobCoordinator::Window) -> QCoro::Task<ConflictDecision> {
            ++prompts;
            // A create record at this point would mean that a job was queued while a name was
            // still open.
            EXPECT_TRUE(harness.records(TaskKind::create).empty()) << "asked before any job";
            co_return c.answer;
        };
        const std::vector<Url> inputs{harness.url("in/a.txt"), harness.url("in/a.png"), harness.url("in/a.txt")};

        const auto result =
            awaitTask<ActionResult>([&] { return harness.commands.batchCompress(inputs, std::nullopt); });

        // Each archive holds its own input.
        std::vector<std::string> written;
        std::vector<std::string> archived;
        for (const auto &output : result.outputURLs) {
            written.push_back(output.lastPathComponent());
            // Reads each archive back, because the right names alone would not show that the right
            // input went into each.
            const auto listing = ListOperation::run(ArchiveSource::forFile(output), std::nullopt, std::nullopt, {},
                                                    SevenZipDriver::shared());
            archived.push_back(listing.tree.entries().front().path.path());
        }
        EXPECT_EQ(written, c.written);
        const std::vector<std::string> all{"a.txt", "a.png", "a.txt"};
        // Takes as many inputs from the end as there are archives. With two written, that is a.png
        // and the second a.txt, since the cancelled conflict belonged to the first input.
        EXPECT_EQ(archived, std::vector<std::string>(all.end() - std::ssize(c.written), all.end()));
        EXPECT_EQ(prompts, c.prompts);
        // Overwrite is left out because there the old file is meant to be gone.
        if (c.onDisk != nullptr && c.answer != ConflictDecision::overwrite) {
            EXPECT_EQ(testing::readFile(harness.scratch / "in" / c.onDisk), "someone else's");
        }
    }
}

// On a drive that takes "A.txt" and "a.txt" for one name, their archives "A.zip" and "a.zip" would be one file too,
// and the second job's Replace would overwrite the first one's archive.
TEST(BatchCompress, NamesAreComparedAsTheDestinationComparesThem) {
    for (const bool foldsCase : {false, true}) {
        SCOPED_TRACE(foldsCase ? "folds case" : "tells case apart");
        CommandsHarness harness;
        // Both files must exist side by side, so the scratch folder itself has to tell case apart.
        harness.scratch.write("in/A.txt", "upper");
        harness.scratch.write("in/a.txt", "lower");
        harness.commands.hooks.batchCompressSheet =
            [](std::vector<Url>, AppCommands::Window) -> QCoro::Task<std::optional<BatchCompressChoice>> {
            co_return BatchCompressChoice{.mode = BatchCompressChoice::Mode::separately};
        };
        // The hook answers for the destination, so both behaviours can be tested on one file
        // system.
        harness.commands.hooks.namesFoldCase = [&](const Url &) { return foldsCase; };
        const std::vector<Url> inputs{harness.url("in/A.txt"), harness.url("in/a.txt")};

        const auto result =
            awaitTask<ActionResult>([&] { return harness.commands.batchCompress(inputs, std::nullopt); });

        std::vector<std::string> written;
        for (const auto &output : result.outputURLs) {
            written.push_back(output.lastPathComponent());
        }
        // When case is folded, "a.zip" counts as taken by "A.zip" and gets a number, but keeps its
        // own lower-case letter.
        const std::vector<std::string> expected =
            foldsCase ? std::vector<std::string>{"A.zip", "a (1).zip"} : std::vector<std::string>{"A.zip", "a.zip"};
        EXPECT_EQ(written, expected);
    }
}

TEST(BatchCompress, TogetherMakesOneArchiveOfEveryInput) {
    CommandsHarness harness;
    // Both folders hold a same.txt with different text, so an archive that lost the folder names
    // could not keep both.
    harness.scratch.write("pair/one/same.txt", "first");
    harness.scratch.write("pair/two/same.txt", "second");
    harness.commands.hooks.batchCompressSheet =
        [](std::vector<Url>, AppCommands::Window) -> QCoro::Task<std::optional<BatchCompressChoice>> {
        co_return BatchCompressChoice{.mode = BatchCompressChoice::Mode::together};
    };
    const std::vector<Url> inputs{harness.url("pair/one", true), harness.url("pair/two", true)};

    const auto result = awaitTask<ActionResult>([&] { return harness.commands.batchCompress(inputs, std::nullopt); });

    // Both inputs count as succeeded although one job and one archive served them.
    EXPECT_EQ(result.succeeded, inputs);
    ASSERT_EQ(result.outputURLs.size(), 1U);
    // The archive is named after the folder that holds both inputs and is placed inside it.
    EXPECT_EQ(result.outputURLs[0], harness.url("pair/pair.zip"));
    EXPECT_EQ(harness.records(TaskKind::create).size(), 1U);
    // Unpacked with the 7zz tool, so the archive is checked independently of the program's own
    // extraction.
    harness.scratch.run("mkdir check && cd check && 7zz x ../pair/pair.zip");
    EXPECT_EQ(testing::readFile(harness.scratch / "check/one/same.txt"), "first");
    EXPECT_EQ(testing::readFile(harness.scratch / "check/two/same.txt"), "second");
}

} // namespace
} // namespace kestro
