/*
 * Drives FinderExtensionStatus through a probe lambda that reads a local flag. A test switches the
 * extension on or off by assigning the flag, and the status follows only at its next refresh, made
 * by hand or by polling.
 */
#include <chrono>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "Features/Permissions/FinderExtensionStatus.h"
#include "KestroSupport/Log.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;

TEST(FinderExtensionStatus, RefreshPublishesAndLogsOnlyRealChanges) {
    bool installed = false;
    FinderExtensionStatus status([&] { return installed; });
    ScopedLogCapture log;
    QSignalSpy changes(&status, &FinderExtensionStatus::isEnabledChanged);

    status.refresh();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(log.sink().messages().empty());

    installed = true;
    status.refresh();
    status.refresh();
    EXPECT_TRUE(status.isEnabled());
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(log.sink().messages(), std::vector<std::string>{"Finder extension enabled: true"});
}

TEST(FinderExtensionStatus, PollingPicksUpAChangeAndKeepsTheFirstInterval) {
    bool installed = false;
    FinderExtensionStatus status([&] { return installed; });
    status.stopPolling(); // stopping while idle is harmless
    EXPECT_FALSE(status.isPolling());

    status.startPolling(5ms);
    // This call arrives while polling runs and must leave 5 ms in place. The wait below would also
    // succeed at 10 s, so the interval is checked on its own.
    status.startPolling(10s);
    EXPECT_EQ(status.pollInterval(), 5ms);

    installed = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return status.isEnabled(); }, 30000));

    status.stopPolling();
    EXPECT_FALSE(status.isPolling());
    installed = false;
    // Long enough for several 5 ms polls, any of which would have read the false flag.
    QTest::qWait(30);
    EXPECT_TRUE(status.isEnabled()) << "no refresh once polling stopped";
}

} // namespace
} // namespace kestro
