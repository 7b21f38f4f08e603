/*
 * Exercises the cache against real files in a scratch folder, with its real background thread and
 * a main queue that the test runs by hand. Reloads finish at no fixed moment, so the tests wait
 * for posted announcements and check the snapshot again after each batch. The reloads counter
 * rises when an announcement runs on the main queue, not when the file is read.
 */
#include "KestroFinderExtension/ConfigSnapshotCache.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ExtensionFakes.h"
#include "KestroCore/IPCContracts.h"
#include "KestroSupport/InMemoryNotifications.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro {
namespace {

using kestro::testing::ManualMainQueue;
using kestro::testing::ScratchFolder;

class ConfigSnapshotCacheTest : public ::testing::Test {
protected:
    std::filesystem::path configFile() const { return scratch / "config" / "finder.json"; }
    void writeConfig(const std::string &contents) const { scratch.write("config/finder.json", contents); }
    // The poster and the listener point into the fixture, so a cache must not outlive it.
    std::unique_ptr<ConfigSnapshotCache> makeCache(DistributedNotifications *notifications = nullptr) {
        return std::make_unique<ConfigSnapshotCache>(Url::fileUrl(scratch.path().string(), true), notifications,
                                                     mainQueue.poster(), [this] { ++reloads; });
    }
    // Runs the main loop until the snapshot satisfies `condition`; false when it never does.
    bool runUntil(const ConfigSnapshotCache &cache, const std::function<bool(const ConfigSnapshot &)> &condition) {
        // The condition is tested before waiting, so one that already holds runs no tasks.
        // Otherwise each round can block for the default limit of runPosted.
        while (!condition(cache.snapshot())) {
            if (!mainQueue.runPosted()) {
                return false;
            }
        }
        return true;
    }

    ScratchFolder scratch;
    ManualMainQueue mainQueue;
    int reloads = 0;
};

// One file state and what the cache should make of it. No contents means no file, and a null
// warning means that none is checked.
struct FileCase {
    const char *name;
    std::optional<std::string> contents;
    bool isFallback;
    std::vector<std::string> hiddenActions;
    int schemaVersion;
    const char *warning;
};

TEST_F(ConfigSnapshotCacheTest, ReadsTheFileOrFallsBackToDefaultsWithoutTouchingIt) {
    // Where a fallback is expected, the version is that of the defaults, 1, and no action is
    // hidden, even though the newer file hides one.
    const FileCase cases[] = {
        {"missing", std::nullopt, true, {}, 1, nullptr},
        {"newer",
         R"({"schemaVersion": 2, "hiddenActions": ["file.split"]})",
         true,
         {},
         1,
         "finder.json is newer than this extension; using defaults"},
        {"older",
         R"({"schemaVersion": 0, "hiddenActions": ["file.split"], "watchesExternalVolumes": false})",
         false,
         {"file.split"},
         0,
         nullptr},
        {"only hidden actions", R"({"hiddenActions": ["file.join"]})", false, {"file.join"}, 1, nullptr},
        {"not JSON", "{nope", true, {}, 1, "Corrupt JSON at finder.json"},
        {"wrong types", R"({"hiddenActions": 3})", true, {}, 1, "Corrupt JSON at finder.json"},
    };
    for (const auto &fileCase : cases) {
        SCOPED_TRACE(fileCase.name);
        // The cases share one folder, so the previous file has to go. Removing a file that does
        // not exist is not an error, which the first case relies on.
        std::filesystem::remove(configFile());
        if (fileCase.contents) {
            writeConfig(*fileCase.contents);
        }
        // The capture must begin before the cache is made, because the constructor already reads
        // the file and logs the result.
        ScopedLogCapture log;
        const auto cache = makeCache();
        const ConfigSnapshot snapshot = cache->snapshot();
        EXPECT_EQ(snapshot.isFallback, fileCase.isFallback);
        EXPECT_EQ(snapshot.config.hiddenActions, fileCase.hiddenActions);
        EXPECT_EQ(snapshot.config.schemaVersion, fileCase.schemaVersion);
        // Just the older case turns external volumes off: it is no fallback and has version 0, so
        // the expression is false. The file with only hidden actions has version 1 and keeps the
        // default, true.
        EXPECT_EQ(snapshot.config.watchesExternalVolumes, fileCase.isFallback || fileCase.schemaVersion != 0);
        EXPECT_TRUE(log.sink().contains(std::string("Config snapshot reloaded (fallback: ") +
                                        (fileCase.isFallback ? "true" : "false") + ")"));
        if (fileCase.warning != nullptr) {
            EXPECT_TRUE(log.sink().contains(fileCase.warning));
        }
        // Only the main program moves a damaged file aside.
        EXPECT_EQ(std::filesystem::exists(configFile()), fileCase.contents.has_value());
        // Counting the entries shows that no copy was left beside the file. The folder exists even
        // in the missing case because the cache creates it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch / "config"),
                                std::filesystem::directory_iterator()),
                  fileCase.contents ? 1 : 0);
    }
}

TEST_F(ConfigSnapshotCacheTest, ReloadsWhenTheConfigurationFolderChanges) {
    const auto cache = makeCache();
    ASSERT_TRUE(cache->isWatchingFolder());
    ASSERT_TRUE(mainQueue.runPosted()); // the first reading announces itself too
    EXPECT_EQ(reloads, 1);

    // The main program saves by renaming a complete file into place.
    scratch.write("config/finder.json.tmp", R"({"hiddenActions": ["file.split"]})");
    // Writing the temporary file can itself cause a reload, which still finds no finder.json and
    // yields defaults. The condition below therefore requires a snapshot that is not a fallback.
    std::filesystem::rename(scratch / "config/finder.json.tmp", configFile());

    // The watcher may replace the snapshot before its announcement has run on the main queue: wait for both.
    EXPECT_TRUE(runUntil(*cache, [this](const ConfigSnapshot &snapshot) {
        // At least two rather than exactly two, since the write and the rename may be picked up as
        // one batch or as several.
        return !snapshot.isFallback && snapshot.config.hiddenActions == std::vector<std::string>{"file.split"} &&
               reloads >= 2;
    }));
}

TEST_F(ConfigSnapshotCacheTest, ReloadsWhenTheProgramAnnouncesAChange) {
    InMemoryNotifications notifications;
    // Edits made through a link in another folder reach the file but raise no event in the watched folder, so
    // only the announcement can make the cache notice them.
    std::filesystem::create_directories(scratch / "config");
    scratch.write("elsewhere.json", R"({"hiddenActions": ["file.split"]})");
    std::filesystem::create_hard_link(scratch / "elsewhere.json", configFile());
    const auto cache = makeCache(&notifications);
    // Needs no waiting, as the first load happens inside the constructor.
    ASSERT_EQ(cache->snapshot().config.hiddenActions, std::vector<std::string>{"file.split"});

    // The temporary stream closes at the end of this statement, so the new text is in the file
    // before the announcement triggers a reload.
    std::ofstream(scratch / "elsewhere.json", std::ios::trunc) << R"({"hiddenActions": ["file.join"]})";
    notifications.post(IPCContracts::configChangedNotification);

    EXPECT_TRUE(runUntil(*cache, [](const ConfigSnapshot &snapshot) {
        return snapshot.config.hiddenActions == std::vector<std::string>{"file.join"};
    }));
}

TEST_F(ConfigSnapshotCacheTest, AnnouncesNothingOnceDestroyed) {
    auto cache = makeCache();
    cache.reset();
    // The announcement posted by the first load is still queued and does run here. It finds its
    // listener gone, so the counter stays at 0.
    EXPECT_TRUE(mainQueue.runPosted());
    EXPECT_EQ(reloads, 0);
}

} // namespace
} // namespace kestro
