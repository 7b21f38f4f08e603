/*
 * Follows RequestDispatcher through its three outcomes, with a scratch container, a fake launcher
 * and notifications kept in memory. A request that is written wakes the program with its id; if
 * the program cannot be started, a notification is posted instead; if the request cannot be
 * written, there is no id and neither signal goes out.
 */
#include "KestroFinderExtension/RequestDispatcher.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "ExtensionFakes.h"
#include "KestroCore/IPCContracts.h"
#include "KestroSupport/InMemoryNotifications.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro {
namespace {

using kestro::testing::FakeLauncher;
using kestro::testing::ScratchFolder;

// A missing folder counts as empty, so a request that was never written shows up as a wrong count
// and not as an exception. The order of the entries is unspecified.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path &folder) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::exists(folder)) {
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            files.push_back(entry.path());
        }
    }
    return files;
}

class RequestDispatcherTest : public ::testing::Test {
protected:
    // Tests use the result as a temporary. What it did remains visible in the launcher and
    // notifications, which belong to the fixture.
    RequestDispatcher dispatcher(std::string sourceVersion = "0") {
        return RequestDispatcher(Url::fileUrl(scratch.path().string(), true), std::move(sourceVersion), launcher,
                                 &notifications);
    }

    ScratchFolder scratch;
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    InMemoryNotifications notifications;
};

TEST_F(RequestDispatcherTest, WritesOneRequestAndWakesTheProgramWithItsId) {
    // b.zip comes before a.zip, so a request that sorted its items would fail the comparison
    // below.
    const std::vector<Url> urls{Url::fileUrl("/home/u/b.zip"), Url::fileUrl("/home/u/a.zip")};
    const auto id = dispatcher("7").dispatch(FinderAction::extractHere, urls);

    ASSERT_TRUE(id);
    const auto files = filesIn(scratch / "requests");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), id->text() + ".json");
    const auto requests = RequestQueue(Url::fileUrl(scratch.path().string(), true)).pending(now());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].action, FinderAction::extractHere);
    EXPECT_EQ(requests[0].urls, urls);
    EXPECT_EQ(requests[0].sourceVersion, "7");
    EXPECT_EQ(launcher->opened, std::vector<Url>{IPCContracts::requestURL(*id)});
    EXPECT_TRUE(notifications.postedNames().empty());
}

TEST_F(RequestDispatcherTest, AnnouncesTheRequestWhenTheProgramCannotBeStarted) {
    launcher->failure = std::make_error_code(std::errc::no_such_file_or_directory);
    ScopedLogCapture log;
    // The id is still returned when the launch fails, because the request is already stored.
    ASSERT_TRUE(dispatcher().dispatch(FinderAction::openSettings, {}));
    EXPECT_EQ(notifications.postedNames(), std::vector<std::string>{"com.tavmir.kestro.request-posted"});
    // no_such_file_or_directory is ENOENT, which is 2 on Linux.
    EXPECT_TRUE(log.sink().contains("open request URL failed: POSIXError posix#2"));
}

TEST_F(RequestDispatcherTest, NeitherWakesNorAnnouncesWhenTheRequestCannotBeWritten) {
    // This blocks the write even for root, whom a folder without write permission would not stop.
    scratch.write("requests", "a file where the folder belongs");
    ScopedLogCapture log;
    EXPECT_FALSE(dispatcher().dispatch(FinderAction::extractHere, {Url::fileUrl("/a.zip")}));
    EXPECT_TRUE(launcher->opened.empty());
    EXPECT_TRUE(notifications.postedNames().empty());
    EXPECT_TRUE(log.sink().contains("Failed to enqueue request "));
}

} // namespace
} // namespace kestro
