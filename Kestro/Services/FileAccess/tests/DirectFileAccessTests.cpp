/*
 * Checks how the unconfined broker answers an access request, how the nearest existing ancestor of
 * a path is found, that a token stops once, and which paths a granted folder covers. The broker
 * tests mostly hand it a RefusingFileManager, which looks up existence on the real disk, refuses
 * listed paths and records each path whose permission was asked. Since waitForAccess turns a
 * thrown ArchiveError into a value, a test can compare the refusal together with the path it
 * names.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "FileAccessTestSupport.h"
#include "KestroCore/ArchiveError.h"
#include "Services/FileAccess/AuthorizedFolder.h"
#include "Services/FileAccess/DirectFileAccess.h"
#include "Services/FileAccess/FileAccess.h"

namespace kestro {
namespace {

using testing::RefusingFileManager;

// Two different paths are at work: permission is tested on the nearest item that exists, while a
// refusal names the path that was asked for. For a write to sub/a/b/new.zip neither a nor b
// exists, so the test falls on sub.
TEST(DirectFileAccess, TestsTheNearestExistingItemAndReportsTheRequestedPath) {
    QTemporaryDir folder;
    const std::string root = folder.path().toStdString();
    std::filesystem::create_directory(root + "/sub");
    std::ofstream(root + "/sub/locked.zip") << "x";

    struct Case {
        const char *name;
        FileAccessNeed need;
        std::string path;
        std::string refused; // refused for the need
        std::string expectedTested;
        bool granted;
    };
    // The last case refuses the folder but not the file in it, so it passes only if an existing
    // file is tested by itself and not through its folder.
    const std::vector<Case> cases{
        {"new archive two levels below a writable folder", FileAccessNeed::write, root + "/sub/a/b/new.zip", "",
         root + "/sub", true},
        {"unreadable existing file", FileAccessNeed::read, root + "/sub/locked.zip", root + "/sub/locked.zip",
         root + "/sub/locked.zip", false},
        {"new file in a read-only folder", FileAccessNeed::write, root + "/sub/new.zip", root + "/sub", root + "/sub",
         false},
        {"dot segments are resolved before testing", FileAccessNeed::write, root + "/sub/./x/../new.zip", root + "/sub",
         root + "/sub", false},
        {"readable file", FileAccessNeed::read, root + "/sub/locked.zip", root + "/sub", root + "/sub/locked.zip",
         true},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new manager for each case keeps the refusals and the recorded paths of one case out of
        // the next.
        RefusingFileManager fileManager;
        (testCase.need == FileAccessNeed::read ? fileManager.unreadable : fileManager.unwritable)
            .insert(testCase.refused);
        DirectFileAccess broker(fileManager);

        const auto outcome = testing::waitForAccess(broker.ensure(testCase.need, Url::fileUrl(testCase.path), nullptr));

        if (testCase.granted) {
            ASSERT_TRUE(std::holds_alternative<std::shared_ptr<FileAccessToken>>(outcome));
            // A null token would pass the variant check above, so the token is also used.
            std::get<std::shared_ptr<FileAccessToken>>(outcome)->stopAccess();
        } else {
            EXPECT_EQ(outcome, testing::AccessOutcome{ArchiveError::permissionDenied(testCase.path)});
        }
        // The exact comparison also demands that permission is asked only once, not at each step
        // up the path.
        EXPECT_EQ(fileManager.tested, std::vector<std::string>{testCase.expectedTested});
    }
}

TEST(DirectFileAccess, NothingExistingButTheRootTestsTheRoot) {
    RefusingFileManager fileManager;
    EXPECT_EQ(FileAccess::existingAncestor(Url::fileUrl("/no-such-folder-here/a/b"), fileManager).path(), "/");
}

TEST(DirectFileAccess, RefusesAPathThatIsNotAbsolute) {
    // A deep link can carry these; the search for an existing ancestor would never reach "/".
    for (const char *text : {"file:relative/x", "file://"}) {
        SCOPED_TRACE(text);
        const auto url = Url::parse(text);
        ASSERT_TRUE(url.has_value());
        RefusingFileManager fileManager;
        DirectFileAccess broker(fileManager);

        EXPECT_EQ(testing::waitForAccess(broker.ensure(FileAccessNeed::read, *url, nullptr)),
                  testing::AccessOutcome{ArchiveError::permissionDenied(url->path())});
        // The path comes back merely standardized, without any walk up the disk, and the empty
        // record below shows that no permission was asked either.
        EXPECT_EQ(FileAccess::existingAncestor(*url, fileManager).path(), url->standardized().path());
        EXPECT_TRUE(fileManager.tested.empty());
    }
}

TEST(FileAccessToken, StopsOnceWhenStoppedFromTwoThreadsAtOnce) {
    // A race may not show in a single run, so it is tried a hundred times, each with a new token
    // and counter.
    for (int round = 0; round < 100; ++round) {
        std::atomic<int> stops = 0;
        const FileAccessToken token([&stops] { ++stops; });
        // Both threads wait here until the other has arrived, so that their calls to stopAccess
        // overlap as closely as possible.
        std::latch ready(2);
        const auto stop = [&] {
            ready.arrive_and_wait();
            token.stopAccess();
        };
        std::thread first(stop);
        std::thread second(stop);
        first.join();
        second.join();
        ASSERT_EQ(stops, 1);
    }
}

TEST(DirectFileAccess, GrantsNothingOfItsOwn) {
    DirectFileAccess broker;
    EXPECT_FALSE(broker.isSandboxed());
    // Revoking an id the broker never gave out must be harmless.
    broker.revoke(Uuid::random());
    broker.revokeAll();
    EXPECT_TRUE(broker.authorizedFolders().empty());
}

TEST(AuthorizedFolder, CoversItselfAndWhatLiesBelow) {
    struct Case {
        std::string folder;
        std::string target;
        bool covers;
    };
    // Coverage goes by whole path components after dot segments are resolved: Documents merely
    // begins with the letters of Docs, and Docs/../Other/x is really /home/a/Other/x. A trailing
    // slash on the folder makes no difference.
    const std::vector<Case> cases{
        {"/home/a/Docs", "/home/a/Docs", true},       {"/home/a/Docs", "/home/a/Docs/x/y.zip", true},
        {"/home/a/Docs/", "/home/a/Docs/x", true},    {"/home/a/Docs/", "/home/a/Docs", true},
        {"/home/a/Docs", "/home/a/Documents", false}, {"/home/a/Docs", "/home/a/Docs/../Other/x", false},
        {"/home/a/Docs", "/home/a", false},           {"/", "/anything/at/all", true},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.folder + " / " + testCase.target);
        const AuthorizedFolder folder{.id = Uuid::random(), .path = testCase.folder, .bookmark = {}, .addedAt = {}};
        EXPECT_EQ(folder.covers(Url::fileUrl(testCase.target)), testCase.covers);
    }
}

} // namespace
} // namespace kestro
