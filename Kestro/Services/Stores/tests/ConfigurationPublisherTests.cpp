/*
 * Checks how saving configuration files leads to change notifications. A broadcasting save
 * restarts a wait held by the publisher, and the post goes out when that wait ends. Two tests
 * replace the wait with a timer they end by hand, so they can count restarts and posts exactly.
 * The others use the environment's own publisher, and those that expect a post poll for it with a
 * generous time limit.
 */
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "KestroCore/IPCContracts.h"
#include "KestroSupport/Log.h"
#include "Services/Stores/ConfigurationFile.h"
#include "Services/Stores/DebounceTimer.h"
#include "StoreTestSupport.h"

namespace kestro {
namespace {

using testing::StoreEnvironment;
using Document = nlohmann::json;

// Refuses every atomic write, as a full or read-only disk would.
class RefusingFileSystem : public FileSystem {
public:
    std::error_code replaceAtomically(const std::filesystem::path &, std::string_view) const override {
        // This is POSIX error 28, the number the failed save test looks for in the log.
        return std::make_error_code(std::errc::no_space_on_device);
    }
};

// A wait that ends only when the test says so.
class ManualTimer : public DebounceTimer {
public:
    int restarts = 0;

    void restart(std::function<void()> expired) override {
        ++restarts;
        // A new callback replaces the pending one, so however many restarts there were, one
        // callback runs at the end.
        expired_ = std::move(expired);
    }
    void end() {
        // The callback is taken out before it runs. A second `end` then does nothing, and a
        // callback that restarts the timer does not lose its new wait.
        if (auto expired = std::exchange(expired_, nullptr)) {
            expired();
        }
    }

private:
    std::function<void()> expired_;
};

// The stores' files over a publisher whose wait the test ends.
struct ManualEnvironment {
    StoreEnvironment environment;
    // The publisher takes ownership through the `unique_ptr` below, so this pointer must not be
    // deleted here. It has to be declared before `publisher`, since members are initialized in
    // that order.
    ManualTimer *timer = new ManualTimer;
    ConfigurationPublisher publisher{environment.notifications, std::unique_ptr<DebounceTimer>(timer)};

    ConfigurationFile<Document> file(const std::string &name, bool broadcasts) {
        return {name, environment.container, publisher, broadcasts};
    }
};

TEST(ConfigurationPublisher, BurstOfBroadcastingSavesPostsOnceAfterTheLast) {
    ManualEnvironment manual;
    const auto settings = manual.file("settings.json", true);
    const auto vault = manual.file("vault.json", true);

    settings.save(Document{{"a", 1}});
    vault.save(Document{{"b", 2}});
    settings.save(Document{{"a", 3}});

    // Each save began the wait anew, so it is counted from the last one.
    EXPECT_EQ(manual.timer->restarts, 3);
    // Nothing is posted while the wait is still running.
    EXPECT_EQ(manual.environment.postCount(), 0U);
    // The second call shows that an ended wait leaves nothing behind to post again.
    manual.timer->end();
    manual.timer->end();
    EXPECT_EQ(manual.environment.notifications.postedNames(),
              std::vector<std::string>{std::string(IPCContracts::configChangedNotification)});
    EXPECT_EQ(manual.environment.readConfig("settings.json"), "{\n  \"a\": 3\n}");
}

TEST(ConfigurationPublisher, NonBroadcastingSaveNeitherPostsNorCancels) {
    ManualEnvironment manual;
    const auto settings = manual.file("settings.json", true);
    const auto tasks = manual.file("tasks.json", false);

    tasks.save(Document::object());
    // A save that does not broadcast must not even start the wait.
    EXPECT_EQ(manual.timer->restarts, 0);

    settings.save(Document::object());
    tasks.save(Document::object());
    // The count stays at 1: the tasks save neither restarted the pending wait nor, as the post
    // below shows, cancelled it.
    EXPECT_EQ(manual.timer->restarts, 1);
    manual.timer->end();
    EXPECT_EQ(manual.environment.postCount(), 1U);
}

TEST(ConfigurationPublisher, TheRealWaitPostsOnceForABurst) {
    StoreEnvironment environment;
    environment.publisher.broadcastChange();
    environment.publisher.broadcastChange();

    // `qWaitFor` keeps processing events while it polls; 30000 milliseconds is only the upper
    // limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return environment.postCount() > 0; }, 30000));
    // A surplus post could arrive later than the first, so the exact count is checked only after
    // settling.
    StoreEnvironment::settle();
    EXPECT_EQ(environment.postCount(), 1U);
}

TEST(ConfigurationPublisher, FailedSaveLogsAndLeavesThePendingPostAlone) {
    StoreEnvironment environment;
    RefusingFileSystem refusing;
    const ConfigurationFile<Document> good("settings.json", environment.container, environment.publisher, true);
    // Same file name and publisher as `good`, so only the refused write tells the two apart.
    const ConfigurationFile<Document> failing("settings.json", environment.container, environment.publisher, true,
                                              refusing);
    ScopedLogCapture log;

    good.save(Document{{"a", 1}});
    failing.save(Document{{"a", 2}});

    EXPECT_TRUE(log.sink().contains("Failed to save settings.json: POSIXError posix#28"));
    // The post owed to the good save still arrives, and the file keeps that save's content.
    ASSERT_TRUE(QTest::qWaitFor([&] { return environment.postCount() > 0; }, 30000));
    EXPECT_EQ(environment.readConfig("settings.json"), "{\n  \"a\": 1\n}");
}

TEST(ConfigurationPublisher, SaveRecreatesADeletedConfigFolder) {
    StoreEnvironment environment;
    const ConfigurationFile<Document> file("ignore-rules.json", environment.container, environment.publisher, false);
    file.save(Document::object());
    // Removes the whole folder, not just the file, so the next save finds neither.
    std::filesystem::remove_all(environment.configPath("ignore-rules.json").parent_path());

    file.save(Document{{"x", true}});

    EXPECT_EQ(environment.readConfig("ignore-rules.json"), "{\n  \"x\": true\n}");
}

} // namespace
} // namespace kestro
