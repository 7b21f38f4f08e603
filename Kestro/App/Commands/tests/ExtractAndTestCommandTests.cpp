#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandsHarness.h"
#include "CountedWorkerStarts.h"
#include "KestroCore/L10n.h"

namespace kestro {
namespace {

using testing::awaitTask;
using testing::CommandsHarness;

TEST(ExtractCommand, ExtractsEachArchiveAndReportsADamagedOrEmptyOneWithItsError) {
    CommandsHarness harness;
    const auto good = harness.zip("in", "alpha");
    const auto bad = harness.damaged("in", "broken");
    const auto empty = harness.empty("in", "download");
    const auto web = *Url::parse("https://example.com/alpha.zip");
    const auto id = Uuid::random();

    const auto result = awaitTask<ActionResult>([&] {
        return harness.commands.extract({web, good, bad, empty}, AppCommands::ExtractMode::namedFolder, std::nullopt,
                                        id);
    });

    EXPECT_EQ(result.requestID, id);
    EXPECT_EQ(result.succeeded, std::vector<Url>{good});
    ASSERT_EQ(result.failures.size(), 2U);
    EXPECT_EQ(result.failures[0].url, bad);
    EXPECT_EQ(result.failures[1].url, empty);
    ASSERT_EQ(harness.jobs.errorsShown.size(), 2U);
    EXPECT_EQ(result.failures[0].reason, harness.jobs.errorsShown[0].errorDescription());
    EXPECT_EQ(harness.jobs.errorsShown[1], ArchiveError::unsupportedFormat("download.zip"));
    EXPECT_FALSE(harness.exists("in/download"));
    EXPECT_TRUE(harness.exists("in/alpha/alpha.txt"));
    EXPECT_FALSE(result.outputURLs.empty());
    EXPECT_EQ(harness.records(TaskKind::extract).size(), 1U);
    EXPECT_TRUE(harness.extractSheetsAsked.empty());
}

// A whole stream archive is read once, by one worker start and no listing before it, and ends as a listed archive
// does: its single top folder taken into the named folder, the same toast and the same record. A zip is still listed
// first (one more start).
TEST(ExtractCommand, AWholeStreamArchiveTakesOneWorkerStartAndEndsAsAListedOne) {
    struct Case {
        std::string folder;
        std::string pack;
        int workerStarts;
    };
    struct Ending {
        std::vector<std::string> files;
        QString toast;
        std::vector<std::string> outputs;
        bool operator==(const Ending &) const = default;
    };
    CommandsHarness harness;
    harness.scratch.write("src/photos/a.txt", "alpha\n");
    harness.scratch.write("src/photos/sub/b.txt", "beta\n");
    std::vector<Ending> endings;
    for (const auto &[folder, pack, workerStarts] : {Case{"tar", "tar --zstd -cf ../tar/photos.tar.zst photos", 1},
                                                     Case{"zip", "7zz a -tzip ../zip/photos.zip photos", 2}}) {
        SCOPED_TRACE(folder);
        harness.scratch.run("mkdir -p " + folder + " && cd src && " + pack);
        const auto archive = harness.url(folder + "/" + (folder == "tar" ? "photos.tar.zst" : "photos.zip"));
        const testing::CountedWorkerStarts starts(harness.scratch / (folder + "-starts.log"));

        const auto result = awaitTask<ActionResult>([&] {
            return harness.commands.extract({archive}, AppCommands::ExtractMode::namedFolder, std::nullopt,
                                            std::nullopt);
        });

        EXPECT_EQ(starts.count(), workerStarts);
        EXPECT_EQ(result.succeeded, std::vector<Url>{archive});
        Ending ending{.files = {}, .toast = harness.jobs.toastText(), .outputs = {}};
        for (const auto &item : std::filesystem::recursive_directory_iterator(harness.scratch / folder / "photos")) {
            ending.files.push_back(std::filesystem::relative(item.path(), harness.scratch / folder).string());
        }
        std::ranges::sort(ending.files);
        const auto records = harness.records(TaskKind::extract);
        const auto record = std::ranges::find(records, archive.lastPathComponent(), &TaskRecord::name);
        ASSERT_NE(record, records.end());
        EXPECT_EQ(record->state, TaskState::finished());
        for (const auto &output : record->outputURLs) {
            ending.outputs.push_back(output.lastPathComponent());
        }
        endings.push_back(std::move(ending));
    }
    EXPECT_EQ(endings[0].files, (std::vector<std::string>{"photos/a.txt", "photos/sub", "photos/sub/b.txt"}));
    EXPECT_EQ(endings[0], endings[1]);
    EXPECT_TRUE(harness.jobs.errorsShown.empty());
}

// A name that is not UTF-8 stops the pass with nothing written; the same job lists the archive, whose code page reads
// the name, and extracts it by that listing: one record, three worker starts (the pass, the listing, the extraction).
TEST(ExtractCommand, AStreamWithANameThatIsNotUtf8IsListedAndExtractedByTheSameJob) {
    CommandsHarness harness;
    harness.scratch.run("mkdir in && cd in && python3 -c \"import tarfile, io\n"
                        "t = tarfile.open('latin.tar', 'w', format=tarfile.USTAR_FORMAT, encoding='latin-1')\n"
                        "for name in ['plain.txt', 'caf\\u00e9.txt']:\n"
                        "    i = tarfile.TarInfo(name); i.size = 1; t.addfile(i, io.BytesIO(b'x'))\n"
                        "t.close()\"");
    const auto archive = harness.url("in/latin.tar");
    const testing::CountedWorkerStarts starts(harness.scratch / "starts.log");

    const auto result = awaitTask<ActionResult>([&] {
        return harness.commands.extract({archive}, AppCommands::ExtractMode::namedFolder, std::nullopt, std::nullopt);
    });

    EXPECT_EQ(result.succeeded, std::vector<Url>{archive});
    EXPECT_EQ(starts.count(), 3);
    std::vector<std::string> files;
    for (const auto &item : std::filesystem::directory_iterator(harness.scratch / "in/latin")) {
        files.push_back(item.path().filename().string());
    }
    std::ranges::sort(files);
    EXPECT_EQ(files, (std::vector<std::string>{"café.txt", "plain.txt"}));
    EXPECT_EQ(harness.records(TaskKind::extract).size(), 1U);
}

// One sheet serves every archive; what it asks for afterwards (a sound, a notification) happens once.
TEST(ExtractCommand, OneSheetServesAllArchivesAndItsPostActionsRunOnce) {
    CommandsHarness harness;
    const auto first = harness.zip("a", "one");
    const auto second = harness.zip("b", "two");
    auto choice = testing::choiceInto(harness.url("out", true));
    choice.after = PostActions{.playSound = true, .notify = true};
    harness.extractChoice = choice;

    const auto result = awaitTask<ActionResult>([&] {
        return harness.commands.extract({first, second}, AppCommands::ExtractMode::sheet, std::nullopt, std::nullopt);
    });

    EXPECT_EQ(harness.extractSheetsAsked, (std::vector<std::pair<std::string, std::int64_t>>{{"", 2}}));
    EXPECT_EQ(result.succeeded, (std::vector<Url>{first, second}));
    EXPECT_TRUE(harness.exists("out/one.txt"));
    EXPECT_TRUE(harness.exists("out/two.txt"));
    EXPECT_EQ(harness.jobs.actions->sounds, 1);
    EXPECT_EQ(harness.jobs.actions->notifications.size(), 1U);
}

TEST(ExtractCommand, ACancelledSheetExtractsNothing) {
    CommandsHarness harness;
    const auto archive = harness.zip("in", "alpha");

    const auto result = awaitTask<ActionResult>([&] {
        return harness.commands.extract({archive}, AppCommands::ExtractMode::sheet, std::nullopt, std::nullopt);
    });

    EXPECT_EQ(harness.extractSheetsAsked, (std::vector<std::pair<std::string, std::int64_t>>{{"alpha.zip", 1}}));
    EXPECT_TRUE(result.succeeded.empty());
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(harness.jobs.tasks.records().empty());
}

TEST(TestCommand, PassesAGoodArchiveAndFailsADamagedOrEmptyOne) {
    CommandsHarness harness;
    const auto good = harness.zip("in", "alpha");
    const auto bad = harness.damaged("in", "broken");
    // A download that failed leaves a file without a byte: no healthy archive.
    const auto empty = harness.empty("in", "download");

    const auto result = awaitTask<ActionResult>([&] {
        return harness.commands.test({good, bad, empty}, std::nullopt);
    });

    EXPECT_EQ(result.succeeded, std::vector<Url>{good});
    ASSERT_EQ(result.failures.size(), 2U);
    EXPECT_EQ(result.failures[0].url, bad);
    EXPECT_FALSE(result.failures[0].reason.empty());
    EXPECT_EQ(result.failures[1].url, empty);
    EXPECT_EQ(result.failures[1].reason, ArchiveError::unsupportedFormat("download.zip").errorDescription());
    EXPECT_TRUE(result.outputURLs.empty());
    EXPECT_EQ(harness.records(TaskKind::test).size(), 1U);
}

} // namespace
} // namespace kestro
