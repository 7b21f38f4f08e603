/*
 * Checks which keys let the updater start, that the two flags stay consistent, and which alert a
 * user's check brings up. The fixture swaps in a fake alert presenter, and its helper makes
 * services over a recording updater whose log the test shares. Alerts are posted to the main
 * thread, so tests that expect one run the event loop until it shows up, while calls to the
 * recording updater can be checked at once.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QTest>

#include <gtest/gtest.h>

#include "AnsweringAlerts.h"
#include "App/Update/PackageManagedUpdater.h"
#include "App/Update/SelfUpdater.h"
#include "KestroCore/L10n.h"
#include "KestroSupport/Log.h"

namespace kestro {
namespace {

constexpr const char *validKey = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA="; // 32 bytes

// Remembers its flags and what it was asked to do; shared so that the test still sees it once started.
struct UpdaterLog {
    bool checks = false;
    bool downloads = false;
    int starts = 0;
    int userChecks = 0;
};

class RecordingUpdater : public PlatformUpdater {
public:
    explicit RecordingUpdater(std::shared_ptr<UpdaterLog> log) : log_(std::move(log)) {}
    void setAutomaticallyChecksForUpdates(bool enabled) override { log_->checks = enabled; }
    bool automaticallyChecksForUpdates() const override { return log_->checks; }
    void setAutomaticallyDownloadsUpdates(bool enabled) override { log_->downloads = enabled; }
    bool automaticallyDownloadsUpdates() const override { return log_->downloads; }
    void startUpdater() override { ++log_->starts; }
    void checkForUpdates() override { ++log_->userChecks; }

private:
    // Shared with the fixture, since the service owns the updater itself and does not hand it out.
    std::shared_ptr<UpdaterLog> log_;
};

class SelfUpdaterTest : public ::testing::Test {
protected:
    // The presenter is global, so the earlier one is kept and put back for the tests that follow.
    void SetUp() override { previousAlerts_ = AlertPresenter::replace(alerts); }
    void TearDown() override { AlertPresenter::replace(previousAlerts_); }

    SelfUpdater makeUpdater(std::optional<std::string> key) {
        // The factory reads the fixture's log when the service starts, so a service must not start
        // after the fixture is gone. Services made in one test share one log.
        return SelfUpdater(std::move(key), [this] { return std::make_unique<RecordingUpdater>(updater); });
    }

    std::shared_ptr<UpdaterLog> updater = std::make_shared<UpdaterLog>();
    std::shared_ptr<testing::AnsweringAlerts> alerts = std::make_shared<testing::AnsweringAlerts>(0);
    ScopedLogCapture log;

private:
    std::shared_ptr<AlertPresenter> previousAlerts_;
};

TEST_F(SelfUpdaterTest, UnusableKeysLeaveTheServiceNotStarted) {
    // The 31-byte and 33-byte texts are as long as the valid key, 44 characters, so only the
    // decoded size rejects them. The line break makes 45 characters, no multiple of 4. The last
    // text has 48, with 45 before the final padding, and three padding signs are more than the two
    // allowed.
    const std::vector<std::optional<std::string>> keys{
        std::nullopt,
        "",
        " \n\t ",
        "not base64 at all!",
        "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHw==",     // 31 bytes
        "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAh",     // 33 bytes
        "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA",      // padding missing
        "AQIDBAUGBwgJCgsMDQ4PEBESExQV\nFhcYGRobHB0eHyA=",   // a line break inside
        "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=A===", // padding inside
    };
    for (const auto &key : keys) {
        SCOPED_TRACE(key.value_or("(no entry)"));
        // A new capture for each key lets the comparison below demand exactly one message.
        ScopedLogCapture capture;
        auto service = makeUpdater(key);
        service.start(true, true);
        EXPECT_FALSE(service.isStarted());
        EXPECT_EQ(capture.sink().messages(),
                  std::vector<std::string>{
                      "Updater not started: public key missing or invalid (development build without a release key)"});
        // With no updater held, both setters must return without making one.
        service.setAutomaticChecks(true);
        service.setAutomaticDownloads(true);
        EXPECT_EQ(updater->starts, 0);
    }
}

TEST_F(SelfUpdaterTest, StartAppliesTheFlagsAndLogsThemAsGiven) {
    struct Case {
        bool checks;
        bool downloads;
        bool downloadsApplied;
        const char *line;
    };
    for (const auto &[checks, downloads, downloadsApplied, line] : {
             Case{true, true, true, "Updater started (checks: true, downloads: true)"},
             Case{true, false, false, "Updater started (checks: true, downloads: false)"},
             Case{false, true, false, "Updater started (checks: false, downloads: true)"},
         }) {
        SCOPED_TRACE(line);
        ScopedLogCapture capture;
        *updater = {};
        // The blanks and line breaks around the key are trimmed, so it still counts as usable.
        auto service = makeUpdater(std::string(" \n") + validKey + "\n ");
        service.start(checks, downloads);
        EXPECT_TRUE(service.isStarted());
        EXPECT_EQ(updater->starts, 1);
        EXPECT_EQ(updater->checks, checks);
        // Only the third case differs between log and updater: downloads are logged as true but
        // applied as false.
        EXPECT_EQ(updater->downloads, downloadsApplied);
        EXPECT_TRUE(capture.sink().contains(line));
    }
}

TEST_F(SelfUpdaterTest, DownloadsFollowAutomaticChecks) {
    auto service = makeUpdater(validKey);
    service.start(true, true);

    service.setAutomaticChecks(false);
    EXPECT_FALSE(updater->checks);
    EXPECT_FALSE(updater->downloads) << "turning checks off turns downloads off";

    service.setAutomaticDownloads(true);
    EXPECT_FALSE(updater->downloads) << "never on while checks are off";

    service.setAutomaticChecks(true);
    EXPECT_TRUE(updater->checks);
    EXPECT_FALSE(updater->downloads) << "checks on again do not bring downloads back";

    service.setAutomaticDownloads(true);
    EXPECT_TRUE(updater->downloads);
}

TEST_F(SelfUpdaterTest, CheckRunsTheUpdaterOrExplainsWhyThereIsNone) {
    auto unconfigured = makeUpdater(std::nullopt);
    unconfigured.checkForUpdates();
    // The alert has only been posted so far; waiting runs the event loop that shows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts->shown.empty(); }, 60000));
    ASSERT_EQ(alerts->shown.size(), 1U);
    EXPECT_EQ(alerts->shown[0].message, L10n::string("update.unconfigured.title"));
    EXPECT_EQ(alerts->shown[0].informativeText, L10n::string("update.unconfigured.message"));
    EXPECT_EQ(alerts->shown[0].buttons, std::vector<std::string>{L10n::string("common.ok")});

    auto started = makeUpdater(validKey);
    started.start(true, false);
    started.checkForUpdates();
    // No wait is needed, as the recording updater counts within the call.
    EXPECT_EQ(updater->userChecks, 1);
}

TEST_F(SelfUpdaterTest, PackageManagedUpdaterOnlyTellsWhereUpdatesComeFrom) {
    // The key is passed in, because the default constructor takes the build's own, which may be
    // absent.
    SelfUpdater service(validKey, [] { return std::make_unique<PackageManagedUpdater>(); });
    service.start(true, true);
    service.checkForUpdates();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts->shown.empty(); }, 60000));
    EXPECT_EQ(alerts->shown[0].message, L10n::string("update.packageManaged.title"));
    EXPECT_EQ(alerts->shown[0].buttons, std::vector<std::string>{L10n::string("common.ok")});
}

} // namespace
} // namespace kestro
