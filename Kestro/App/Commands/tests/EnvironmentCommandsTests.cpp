/*
 * Checks the path from a request to its result file: the environment's handler carries out a
 * settings request through a hook installed after the commands were bound, and a direct extract
 * call reaches the later sheet hook in the same way.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "App/Commands/EnvironmentCommands.h"
#include "CoordinatorHarness.h"
#include "EnvironmentHarness.h"
#include "KestroCore/RequestQueue.h"

namespace kestro {
namespace {

using testing::awaitTask;

// The environment's request handler runs the command and writes the result into the container; hooks set on the
// environment later still reach the commands.
TEST(EnvironmentCommands, AnswersTheEnvironmentsRequestsAndFollowsItsHooks) {
    testing::EnvironmentHarness harness;
    auto environment = harness.make();
    auto *bound = new EnvironmentCommands(*environment);
    int settingsShown = 0;
    environment->setShowSettings([&] { ++settingsShown; });
    std::vector<int> counts;
    environment->setExtractSheet(
        [&](std::string, int count, AppEnvironment::Window) -> QCoro::Task<std::optional<ExtractSheetChoice>> {
            counts.push_back(count);
            co_return std::nullopt;
        });

    const ActionRequest request{Uuid::random(), FinderAction::openSettings, {}, now(), "1"};
    awaitTask<bool>([&]() -> QCoro::Task<bool> {
        auto handled = environment->requestHandler()(request);
        co_await handled;
        co_return true;
    });
    const auto archive = Url::fileUrl((harness.folder.path() + "/a.zip").toStdString());
    awaitTask<ActionResult>([&] {
        // The same URL is passed twice and both count, so the hook sees 2 in a single call.
        // Nothing has to exist at a.zip, because the hook answers nullopt and the extraction ends
        // there.
        return bound->commands().extract({archive, archive}, AppCommands::ExtractMode::sheet, std::nullopt,
                                         std::nullopt);
    });

    EXPECT_EQ(settingsShown, 1);
    EXPECT_EQ(counts, std::vector<int>{2});
    // A second queue on the same container finds the file by the request's id.
    EXPECT_TRUE(std::filesystem::exists(RequestQueue(harness.container).resultsDirectory().path() + "/" +
                                        request.id.text() + ".json"));
}

} // namespace
} // namespace kestro
