#include <gtest/gtest.h>

#include "CommandsHarness.h"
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
