/*
 * Checks how saves of configuration files lead to change notifications: a burst is merged into one
 * post, while non-broadcasting or failed saves leave a pending post alone. Each test builds its
 * own environment, whose publisher its files share, and those that expect a post run the event
 * loop until it arrives. Settling afterwards gives a surplus post time to show itself before the
 * count is checked.
 */
#include <filesystem>
#include <string>
#include <system_error>

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "KestroCore/IPCContracts.h"
#include "KestroSupport/Log.h"
#include "StoreTestSupport.h"
#include "Stores/ConfigurationFile.h"

namespace kestro {
namespace {

using testing::StoreEnvironment;
using Document = nlohmann::json;

// Refuses every atomic write, as a full or read-only disk would.
class RefusingFileSystem : public FileSystem {
public:
    std::error_code replaceAtomically(const std::filesystem::path &, std::string_view) const override {
        return std::make_error_code(std::errc::no_space_on_device);
    }
};

TEST(ConfigurationPublisher, BurstOfBroadcastingSavesPostsOnceAfterTheLast) {
    StoreEnvironment environment;
    const ConfigurationFile<Document> settings("settings.json", environment.container, environment.publisher, true);
    const ConfigurationFile<Document> vault("vault.json", environment.container, environment.publisher, true);

    QElapsedTimer sinceLastSave;
    // Stays -1 if no post is observed, which fails the lower bound below.
    qint64 postedAfter = -1;
    auto observation = environment.notifications.observe(std::string(IPCContracts::configChangedNotification),
                                                         [&] { postedAfter = sinceLastSave.elapsed(); });

    settings.save(Document{{"a", 1}});
    QTest::qWait(40);
    // A different file on the same publisher, so the merging has to work across files.
    vault.save(Document{{"b", 2}});
    QTest::qWait(40);
    settings.save(Document{{"a", 3}});
    sinceLastSave.start();

    EXPECT_EQ(environment.postCount(), 0U);
    ASSERT_TRUE(QTest::qWaitFor([&] { return environment.postCount() > 0; }, 2000));
    // Measured from the third save: the 80 ms or so spent between the saves must not count towards
    // the delay.
    EXPECT_GE(postedAfter, 140);
    EXPECT_LT(postedAfter, 1000);
    StoreEnvironment::settle();
    EXPECT_EQ(environment.postCount(), 1U);
    EXPECT_EQ(environment.readConfig("settings.json"), "{\n  \"a\": 3\n}");
}

TEST(ConfigurationPublisher, NonBroadcastingSaveNeitherPostsNorCancels) {
    StoreEnvironment environment;
    const ConfigurationFile<Document> settings("settings.json", environment.container, environment.publisher, true);
    const ConfigurationFile<Document> tasks("tasks.json", environment.container, environment.publisher, false);

    tasks.save(Document::object());
    StoreEnvironment::settle();
    EXPECT_EQ(environment.postCount(), 0U);

    settings.save(Document::object());
    QTest::qWait(100);
    // Falls while the post is still pending, when a wrong save could cancel it.
    tasks.save(Document::object());
    ASSERT_TRUE(QTest::qWaitFor([&] { return environment.postCount() > 0; }, 2000));
    StoreEnvironment::settle();
    EXPECT_EQ(environment.postCount(), 1U);
}

TEST(ConfigurationPublisher, FailedSaveLogsAndLeavesThePendingPostAlone) {
    StoreEnvironment environment;
    RefusingFileSystem refusing;
    const ConfigurationFile<Document> good("settings.json", environment.container, environment.publisher, true);
    // Same file name and publisher as the good one, so only the file system tells them apart.
    const ConfigurationFile<Document> failing("settings.json", environment.container, environment.publisher, true,
                                              refusing);
    ScopedLogCapture log;

    good.save(Document{{"a", 1}});
    failing.save(Document{{"a", 2}});

    // 28 is ENOSPC on Linux, the code behind no_space_on_device.
    EXPECT_TRUE(log.sink().contains("Failed to save settings.json: POSIXError posix#28"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return environment.postCount() > 0; }, 2000));
    EXPECT_EQ(environment.readConfig("settings.json"), "{\n  \"a\": 1\n}");
}

TEST(ConfigurationPublisher, SaveRecreatesADeletedConfigFolder) {
    StoreEnvironment environment;
    const ConfigurationFile<Document> file("ignore-rules.json", environment.container, environment.publisher, false);
    file.save(Document::object());
    // Removes the whole folder, not just the file, so the next save has to create it again before
    // writing.
    std::filesystem::remove_all(environment.configPath("ignore-rules.json").parent_path());

    file.save(Document{{"x", true}});

    EXPECT_EQ(environment.readConfig("ignore-rules.json"), "{\n  \"x\": true\n}");
}

} // namespace
} // namespace kestro
