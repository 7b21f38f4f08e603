#include <gtest/gtest.h>

#include "CommandsHarness.h"

namespace kestro {
namespace {

using testing::CommandsHarness;

void route(CommandsHarness &harness, const Url &url) {
    harness.commands.route(DeepLink::parse(url));
}

Url link(std::string_view verb, const std::vector<Url> &paths, const std::map<std::string, std::string> &params) {
    return *DeepLink::url(verb, paths, params);
}

// Compress links: which go straight to a job and which open the sheet, on which section.
TEST(DeepLinkRouting, CompressLinksChooseDirectOrSheet) {
    struct Case {
        std::map<std::string, std::string> params;
        std::optional<std::optional<CompressSheetFocus>> sheetFocus; // none: direct
        ArchiveFormat format = ArchiveFormat::zip;
        CompressionLevel level = CompressionLevel::normal;
    };
    const std::vector<Case> cases{
        {{{"format", "7z"}, {"level", "ultra"}}, std::nullopt, ArchiveFormat::sevenZip, CompressionLevel::ultra},
        {{{"format", "zip"}}, std::nullopt, ArchiveFormat::zip, CompressionLevel::fast},
        {{{"format", "zip"}, {"encrypt", "1"}}, std::optional<CompressSheetFocus>{CompressSheetFocus::encryption()}},
        {{{"encrypt", "1"}, {"volume", "1000000"}},
         std::optional<CompressSheetFocus>{CompressSheetFocus::volumes(1000000)}},
        {{{"format", "ask"}}, std::optional<CompressSheetFocus>{}},
    };
    for (const auto &testCase : cases) {
        CommandsHarness harness;
        harness.scratch.write("in/a.txt", "a");
        auto settings = harness.settings.settings();
        settings.compressLevel = CompressionLevel::fast;
        harness.settings.setSettings(settings);
        std::vector<std::optional<CompressSheetFocus>> sheets;
        harness.commands.hooks.compressSheet = [&](std::vector<Url>, std::optional<CompressSheetFocus> focus,
                                                   AppCommands::Window) -> QCoro::Task<std::optional<CreateOptions>> {
            sheets.push_back(focus);
            co_return std::nullopt;
        };

        route(harness, link("compress", {harness.url("in/a.txt")}, testCase.params));

        if (testCase.sheetFocus) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sheets.empty(); }));
            EXPECT_EQ(sheets.front(), *testCase.sheetFocus);
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const auto records = harness.records(TaskKind::create);
            return !records.empty() && !records.front().state.isActive();
        }));
        const auto record = harness.records(TaskKind::create).front();
        const auto options = std::get<TaskPayload::Create>(record.payload->value).options;
        EXPECT_EQ(options.format, testCase.format);
        EXPECT_EQ(options.level, testCase.level);
        EXPECT_TRUE(sheets.empty());
    }
}

TEST(DeepLinkRouting, EachVerbReachesItsCommand) {
    CommandsHarness harness;
    const auto archive = harness.zip("in", "alpha");
    std::vector<std::vector<Url>> opened;
    std::vector<Uuid> requests;
    std::vector<std::optional<std::int64_t>> splits;
    std::vector<Url> joins;
    harness.commands.hooks.openArchives = [&](std::vector<Url> urls) { opened.push_back(urls); };
    harness.commands.hooks.handleRequest = [&](Uuid id) { requests.push_back(id); };
    harness.commands.hooks.splitSheet = [&](Url, std::optional<std::int64_t> bytes,
                                            AppCommands::Window) -> QCoro::Task<std::optional<SplitPlan>> {
        splits.push_back(bytes);
        co_return std::nullopt;
    };
    harness.commands.hooks.joinSheet = [&](Url url, AppCommands::Window) -> QCoro::Task<std::optional<JoinPlan>> {
        joins.push_back(url);
        co_return std::nullopt;
    };
    const auto id = Uuid::random();

    route(harness, link("open", {archive}, {}));
    route(harness, *Url::parse("kestro://request?id=" + id.text()));
    EXPECT_EQ(opened, std::vector<std::vector<Url>>{{archive}});
    EXPECT_EQ(requests, std::vector<Uuid>{id});

    route(harness, link("extract", {archive}, {{"mode", "ask"}}));
    route(harness, link("extract", {archive}, {{"mode", "folder"}}));
    route(harness, link("test", {archive}, {}));
    route(harness, link("split", {archive}, {{"volume", "70000"}}));
    route(harness, link("join", {archive}, {}));

    ASSERT_TRUE(QTest::qWaitFor([&] {
        return harness.records(TaskKind::extract).size() == 1 &&
               !harness.records(TaskKind::extract).front().state.isActive() &&
               harness.records(TaskKind::test).size() == 1 &&
               !harness.records(TaskKind::test).front().state.isActive() && !joins.empty();
    }));
    EXPECT_EQ(harness.extractSheetsAsked, (std::vector<std::pair<std::string, std::int64_t>>{{"alpha.zip", 1}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.exists("in/alpha/alpha.txt"); }));
    EXPECT_EQ(splits, std::vector<std::optional<std::int64_t>>{70000});
    EXPECT_EQ(joins, std::vector<Url>{archive});
}

} // namespace
} // namespace kestro
