/*
 * Exercises the commands that run a single job, compress, split and join, and the New Archive
 * chooser that leads to the compress sheet. Each test installs sheet hooks that record their
 * arguments and answer at once, then awaits the command's CommandOutcome. A result means that the
 * job ran to its end, while started being false means that no job was asked for. The New Archive
 * test returns no task to await, so it drives the real dialog and waits on the recorded sheets.
 */
#include <set>

#include <QApplication>
#include <QListView>
#include <gtest/gtest.h>

#include "App/Commands/FilesAndFoldersDialog.h"

#include "CommandsHarness.h"
#include "KestroCore/VolumeSize.h"

namespace kestro {
namespace {

using testing::awaitTask;
using testing::CommandsHarness;

// The record must carry a create payload: an absent one may not be dereferenced, and another kind
// makes std::get throw. The reference points into the record, so the record has to outlive it.
const TaskPayload::Create &createPayload(const TaskRecord &record) {
    return std::get<TaskPayload::Create>(record.payload->value);
}

TEST(CompressCommand, DirectModeTakesItsOptionsFromTheSettingsAndKeepsFileUrlsOnly) {
    CommandsHarness harness;
    harness.scratch.write("in/a.txt", "a");
    harness.scratch.write("in/b.txt", "b");
    auto settings = harness.settings.settings();
    settings.compressLevel = CompressionLevel::ultra;
    settings.verifyAfterCompress = true;
    harness.settings.setSettings(settings);
    harness.ignoreRules.setRules(IgnoreRules{.custom = {"*.tmp"}});
    // A valid URL that is not a file URL, placed between two files to show that it is dropped
    // without disturbing their order.
    const auto web = *Url::parse("kestro://test?path=/x");

    const auto outcome = awaitTask<CommandOutcome>([&] {
        return harness.commands.compress({harness.url("in/a.txt"), web, harness.url("in/b.txt")},
                                         AppCommands::CompressMode::direct(ArchiveFormat::zip), std::nullopt,
                                         std::nullopt, {});
    });

    ASSERT_TRUE(outcome.result.has_value());
    // With two inputs the archive takes the name of their folder, hence in.zip inside in.
    EXPECT_TRUE(harness.exists("in/in.zip"));
    const auto records = harness.records(TaskKind::create);
    ASSERT_EQ(records.size(), 1U);
    const auto &payload = createPayload(records[0]);
    EXPECT_EQ(payload.inputs, (std::vector<Url>{harness.url("in/a.txt"), harness.url("in/b.txt")}));
    // The command was given no level of its own, so this one can only come from the settings.
    EXPECT_EQ(payload.options.level, CompressionLevel::ultra);
    EXPECT_TRUE(payload.options.verifyAfterCreate);
    EXPECT_EQ(payload.options.excludePatterns, std::vector<std::string>{"*.tmp"});
}

TEST(CompressCommand, SheetModeRunsWhatTheSheetAnswersAndNothingWhenItIsCancelled) {
    CommandsHarness harness;
    harness.scratch.write("in/a.txt", "a");
    std::vector<std::optional<CompressSheetFocus>> focuses;
    // The hook captures this by reference, so changing it between the two commands changes what
    // the sheet answers.
    std::optional<CreateOptions> answer = CreateOptions{.format = ArchiveFormat::sevenZip, .fileName = "chosen"};
    harness.commands.hooks.compressSheet = [&](std::vector<Url>, AppSettings, std::optional<CompressSheetFocus> focus,
                                               AppCommands::Window) -> QCoro::Task<std::optional<CreateOptions>> {
        focuses.push_back(focus);
        co_return answer;
    };

    const auto made = awaitTask<CommandOutcome>([&] {
        return harness.commands.compress({harness.url("in/a.txt")}, AppCommands::CompressMode::sheet(),
                                         CompressionLevel::store, CompressSheetFocus::encryption(), {});
    });
    // From here on the same hook answers as a cancelled sheet.
    answer.reset();
    const auto cancelled = awaitTask<CommandOutcome>([&] {
        return harness.commands.compress({harness.url("in/a.txt")}, AppCommands::CompressMode::sheet(), std::nullopt,
                                         std::nullopt, {});
    });

    ASSERT_TRUE(made.result.has_value());
    EXPECT_TRUE(harness.exists("in/chosen.7z"));
    EXPECT_FALSE(cancelled.started);
    // Two entries show that the sheet opened both times, and that the requested focus reached it
    // unchanged, including none.
    EXPECT_EQ(focuses,
              (std::vector<std::optional<CompressSheetFocus>>{CompressSheetFocus::encryption(), std::nullopt}));
    // The single record belongs to the first command; the cancelled one queued nothing.
    EXPECT_EQ(harness.records(TaskKind::create).size(), 1U);
}

// New Archive: files and folders chosen together go to one compress sheet.
TEST(CompressCommand, NewArchiveHandsEveryChosenItemToOneSheet) {
    CommandsHarness harness;
    harness.scratch.write("pick/folder/inside.txt", "x");
    harness.scratch.write("pick/loose.txt", "y");
    std::vector<std::vector<Url>> sheets;
    harness.commands.hooks.compressSheet = [&](std::vector<Url> urls, AppSettings, std::optional<CompressSheetFocus>,
                                               AppCommands::Window) -> QCoro::Task<std::optional<CreateOptions>> {
        sheets.push_back(std::move(urls));
        // Answering as cancelled ends the command here, since only the URLs handed to the sheet
        // matter.
        co_return std::nullopt;
    };

    // The call comes back with the dialog still open, so the test has to look for it among the
    // application's windows.
    harness.commands.newArchive();
    FilesAndFoldersDialog *chooser = nullptr;
    for (auto *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<FilesAndFoldersDialog *>(widget); dialog != nullptr && dialog->isVisible()) {
            chooser = dialog;
        }
    }
    ASSERT_NE(chooser, nullptr);
    chooser->setDirectory(QString::fromStdString((harness.scratch / "pick").string()));
    auto *view = chooser->findChild<QListView *>(QStringLiteral("listView"));
    // The dialog reads the folder on a thread of its own; the bound only tells a hang on a busy machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 2; }, 60000));
    // Selecting before both rows have loaded would miss items, which is why the wait comes first.
    view->selectAll();
    // Goes through the overridden accept, which reads the selection and emits itemsChosen.
    chooser->accept();

    // The sheet may open only after accept has returned, so the event loop is run until it does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheets.empty(); }, 60000));
    ASSERT_EQ(sheets.size(), 1U);
    // Compared as sets, because the order follows the view's sorting and is not part of the
    // promise.
    EXPECT_EQ(std::set<Url>(sheets[0].begin(), sheets[0].end()),
              (std::set<Url>{harness.url("pick/folder"), harness.url("pick/loose.txt")}));
}

TEST(VolumeCommands, SplitAndJoinRunWhatTheirSheetsAnswer) {
    CommandsHarness harness;
    // Ten bytes over one volume, so splitting at the minimum size gives exactly two parts, a full
    // one and one of 10 bytes.
    const std::string bytes(VolumeSize::minimumVolumeBytes + 10, 'x');
    harness.scratch.write("in/big.bin", bytes);
    std::vector<std::optional<std::int64_t>> sizesAsked;
    harness.commands.hooks.splitSheet = [&](Url url, std::optional<std::int64_t> bytes,
                                            AppCommands::Window) -> QCoro::Task<std::optional<SplitPlan>> {
        sizesAsked.push_back(bytes);
        // The plan uses its own size and ignores the one asked for, so the split follows the
        // sheet's answer and not the command's argument.
        co_return SplitPlan(url, VolumeSize::minimumVolumeBytes, std::nullopt, OutputConflictPolicy::ask);
    };
    harness.commands.hooks.joinSheet = [&](Url url, AppCommands::Window) -> QCoro::Task<std::optional<JoinPlan>> {
        // The joined file goes to the scratch root, away from in/big.bin, so the original causes
        // no conflict under the ask policy.
        co_return JoinPlan(url, harness.url("joined.bin"), OutputConflictPolicy::ask);
    };

    const auto split = awaitTask<CommandOutcome>(
        [&] { return harness.commands.split(harness.url("in/big.bin"), std::int64_t{4096}, {}); });
    ASSERT_TRUE(split.result.has_value());
    ASSERT_EQ(split.result->outputURLs.size(), 2U);
    // Only the first part is passed; the join has to find the second by itself.
    const auto joined =
        awaitTask<CommandOutcome>([&] { return harness.commands.join(split.result->outputURLs.front(), {}); });

    // The 4096 given to split reaches the sheet as a suggestion, even though the plan did not use
    // it.
    EXPECT_EQ(sizesAsked, std::vector<std::optional<std::int64_t>>{4096});
    ASSERT_TRUE(joined.result.has_value());
    // Equal contents mean that the last 10 bytes from the second part were joined too.
    EXPECT_EQ(testing::readFile(harness.scratch / "joined.bin"), bytes);
}

TEST(VolumeCommands, ALinkOfAnotherSchemeShowsNoSheet) {
    CommandsHarness harness;
    bool asked = false;
    harness.commands.hooks.splitSheet = [&](Url, std::optional<std::int64_t>,
                                            AppCommands::Window) -> QCoro::Task<std::optional<SplitPlan>> {
        // The flag is needed because a sheet that opened and was cancelled would also leave
        // started false.
        asked = true;
        co_return std::nullopt;
    };
    const auto outcome = awaitTask<CommandOutcome>(
        [&] { return harness.commands.split(*Url::parse("kestro://split?path=/x"), std::nullopt, {}); });
    EXPECT_FALSE(outcome.started);
    EXPECT_FALSE(asked);
}

} // namespace
} // namespace kestro
