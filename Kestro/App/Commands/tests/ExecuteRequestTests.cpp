/*
 * Runs action requests through the commands and checks the results read back from their JSON
 * files. The harness replaces the interactive surfaces with hooks that answer immediately and
 * stores results in a real queue, so a request passes from execute through a hook or job to a file
 * on disk. One table takes the actions in order over a shared harness; the other tests build their
 * own for a failed job, a cancelled sheet and a result that cannot be stored.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommandsHarness.h"
#include "KestroCore/FinderAction.h"
#include "KestroCore/L10n.h"
#include "KestroCore/RequestQueue.h"
#include "KestroCore/VolumeSize.h"

namespace kestro {
namespace {

using testing::awaitTask;
using testing::CommandsHarness;

// A harness whose every surface answers at once, with a real request queue for the result files.
struct RequestHarness : CommandsHarness {
    // The base class is built before this member, so jobs.store is ready here and the queue works
    // in the same container.
    RequestQueue queue{jobs.store.container};
    std::vector<std::vector<Url>> opened;
    int settingsShown = 0;
    std::vector<std::optional<CompressSheetFocus>> compressFocuses;

    RequestHarness() {
        extractChoice = testing::choiceInto(url("out", true));
        commands.hooks.storeResult = [this](const ActionResult &result) { queue.store(result); };
        commands.hooks.openArchives = [this](std::vector<Url> urls) { opened.push_back(urls); };
        commands.hooks.showSettings = [this] { ++settingsShown; };
        commands.hooks.compressSheet = [this](std::vector<Url>, AppSettings, std::optional<CompressSheetFocus> focus,
                                              AppCommands::Window) -> QCoro::Task<std::optional<CreateOptions>> {
            compressFocuses.push_back(focus);
            // The focus is pushed first, so names start at from-sheet-1 and reach from-sheet-4
            // over the table's four sheet compressions, which keeps their outputs apart.
            co_return CreateOptions{.fileName = "from-sheet-" + std::to_string(compressFocuses.size())};
        };
        commands.hooks.batchCompressSheet = [](std::vector<Url>,
                                               AppCommands::Window) -> QCoro::Task<std::optional<BatchCompressChoice>> {
            co_return BatchCompressChoice{.format = ArchiveFormat::sevenZip};
        };
        commands.hooks.splitSheet = [](Url url, std::optional<std::int64_t>,
                                       AppCommands::Window) -> QCoro::Task<std::optional<SplitPlan>> {
            co_return SplitPlan(url, VolumeSize::minimumVolumeBytes, std::nullopt, OutputConflictPolicy::ask);
        };
        commands.hooks.joinSheet = [this](Url url, AppCommands::Window) -> QCoro::Task<std::optional<JoinPlan>> {
            co_return JoinPlan(url, this->url("joined.bin"), OutputConflictPolicy::ask);
        };
    }

    // Runs the request and reads back its result file.
    ActionResult run(FinderAction action, std::vector<Url> urls) {
        const ActionRequest request{Uuid::random(), action, std::move(urls), now(), "1"};
        awaitTask<bool>([&]() -> QCoro::Task<bool> {
            auto execution = commands.execute(request);
            co_await execution;
            co_return true;
        });
        std::ifstream file(queue.resultsDirectory().path() + "/" + request.id.text() + ".json");
        // EXPECT, because ASSERT needs a function that returns void. With no file, the action's
        // name is reported here and the parse below then throws, which ends the test.
        EXPECT_TRUE(file.good()) << rawValue(action);
        const auto result = nlohmann::json::parse(file).get<ActionResult>();
        EXPECT_EQ(result.requestID, request.id);
        EXPECT_GT(result.duration, 0.0);
        return result;
    }
};

// Inputs and succeeded are paths relative to the scratch folder; failures and outputs are compared
// by number only, and a row that leaves them out expects 0.
struct Expected {
    FinderAction action;
    std::vector<std::string> inputs;
    std::vector<std::string> succeeded;
    std::size_t failures = 0;
    std::size_t outputs = 0;
};

TEST(RequestExecution, EveryActionRunsItsCommandAndWritesItsResult) {
    RequestHarness harness;
    harness.zip("in", "alpha");
    harness.damaged("in", "broken");
    harness.scratch.write("files/a.txt", "a");
    harness.scratch.write("files/b.txt", "b");
    // Ten bytes over the minimum volume size makes the split hook's plan give two volumes, one
    // full and one of 10 bytes: the 2 outputs in the splitFile row.
    harness.scratch.write("files/big.bin", std::string(VolumeSize::minimumVolumeBytes + 10, 'x'));
    harness.scratch.write("parts/whole.bin", std::string(VolumeSize::minimumVolumeBytes + 10, 'y'));
    // Leaves only pieces with three-digit suffixes counted from 001, so the join is handed
    // whole.bin.001 and has to find the rest itself.
    harness.scratch.run("cd parts && split -d -a 3 --numeric-suffixes=1 -b 65536 whole.bin whole.bin. && rm whole.bin");

    // Rows run in order against the same files, and the order of the compression rows is checked
    // again at the end. In the splitFile row the second input is neither a success nor a failure:
    // just the first file is split. batchCompress gives one archive per input, where compressZip
    // packs two inputs into one.
    const std::vector<Expected> table{
        {FinderAction::openInKestro, {"in/alpha.zip"}, {"in/alpha.zip"}},
        {FinderAction::extractHere, {"in/alpha.zip"}, {"in/alpha.zip"}, 0, 1},
        {FinderAction::extractToFolder, {"in/alpha.zip"}, {"in/alpha.zip"}, 0, 1},
        {FinderAction::extractFiles, {"in/alpha.zip"}, {"in/alpha.zip"}, 0, 1},
        {FinderAction::testArchive, {"in/alpha.zip", "in/broken.zip"}, {"in/alpha.zip"}, 1, 0},
        {FinderAction::batchExtract, {"in/alpha.zip", "in/broken.zip"}, {"in/alpha.zip"}, 1, 1},
        {FinderAction::compressZip, {"files/a.txt", "files/b.txt"}, {"files/a.txt", "files/b.txt"}, 0, 1},
        {FinderAction::compress7z, {"files/a.txt"}, {"files/a.txt"}, 0, 1},
        {FinderAction::compressTo, {"files/a.txt"}, {"files/a.txt"}, 0, 1},
        {FinderAction::encryptCompress, {"files/a.txt"}, {"files/a.txt"}, 0, 1},
        {FinderAction::splitVolumes, {"files/b.txt"}, {"files/b.txt"}, 0, 1},
        {FinderAction::advancedCompress, {"files/b.txt"}, {"files/b.txt"}, 0, 1},
        {FinderAction::batchCompress, {"files/a.txt", "files/b.txt"}, {"files/a.txt", "files/b.txt"}, 0, 2},
        {FinderAction::splitFile, {"files/big.bin", "files/a.txt"}, {"files/big.bin"}, 0, 2},
        {FinderAction::joinFiles, {"parts/whole.bin.001"}, {"parts/whole.bin.001"}, 0, 1},
        {FinderAction::openSettings, {}, {}},
    };
    // A FinderAction added without a row stops the test here.
    ASSERT_EQ(table.size(), EnumNames<FinderAction>::names.size());
    for (const auto &row : table) {
        std::vector<Url> inputs;
        for (const auto &input : row.inputs) {
            inputs.push_back(harness.url(input));
        }
        std::vector<Url> succeeded;
        for (const auto &input : row.succeeded) {
            succeeded.push_back(harness.url(input));
        }
        const auto result = harness.run(row.action, inputs);
        EXPECT_EQ(result.succeeded, succeeded) << rawValue(row.action);
        EXPECT_EQ(result.failures.size(), row.failures) << rawValue(row.action);
        EXPECT_EQ(result.outputURLs.size(), row.outputs) << rawValue(row.action);
        for (const auto &output : result.outputURLs) {
            EXPECT_TRUE(std::filesystem::exists(output.path())) << rawValue(row.action) << " " << output.path();
        }
    }
    EXPECT_EQ(harness.opened.size(), 1U);
    EXPECT_EQ(harness.settingsShown, 1);
    // compressTo opens the sheet without a focus, then encryptCompress, splitVolumes and
    // advancedCompress each ask for their own; compressZip, compress7z and batchCompress add no
    // entry.
    EXPECT_EQ(harness.compressFocuses, (std::vector<std::optional<CompressSheetFocus>>{
                                           std::nullopt, CompressSheetFocus::encryption(),
                                           CompressSheetFocus::volumes(std::nullopt), CompressSheetFocus::advanced()}));
}

// A compression whose job failed is a failure of each input, never a success.
TEST(RequestExecution, AFailedCompressionIsReportedAsFailed) {
    RequestHarness harness;
    const auto missing = harness.url("files/gone.txt");

    // The file is never written, so the job fails on its input.
    const auto result = harness.run(FinderAction::compressZip, {missing});

    EXPECT_TRUE(result.succeeded.empty());
    ASSERT_EQ(result.failures.size(), 1U);
    EXPECT_EQ(result.failures[0].url, missing);
    EXPECT_TRUE(result.outputURLs.empty());
}

// A sheet answering nullopt is reported as a failure with the localized cancelled text, so the
// request still gets a result file telling what happened.
TEST(RequestExecution, ACancelledSplitSheetIsOneCancelledFailure) {
    RequestHarness harness;
    harness.scratch.write("files/big.bin", "x");
    harness.commands.hooks.splitSheet = [](Url, std::optional<std::int64_t>,
                                           AppCommands::Window) -> QCoro::Task<std::optional<SplitPlan>> {
        co_return std::nullopt;
    };

    const auto result = harness.run(FinderAction::splitFile, {harness.url("files/big.bin")});

    ASSERT_EQ(result.failures.size(), 1U);
    EXPECT_EQ(result.failures[0].reason, L10n::string("term.cancelled"));
}

TEST(RequestExecution, AResultThatCannotBeStoredIsLogged) {
    RequestHarness harness;
    ScopedLogCapture capture;
    harness.commands.hooks.storeResult = [](const ActionResult &) {
        // execute has to catch this: if it escaped, the co_await below would rethrow it and the
        // test would fail before looking at the log.
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device));
    };
    awaitTask<bool>([&]() -> QCoro::Task<bool> {
        auto execution =
            harness.commands.execute(ActionRequest{Uuid::random(), FinderAction::openSettings, {}, now(), "1"});
        co_await execution;
        co_return true;
    });
    EXPECT_TRUE(capture.sink().contains("Failed to store result"));
}

} // namespace
} // namespace kestro
