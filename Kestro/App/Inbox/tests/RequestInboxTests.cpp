/*
 * Runs the inbox against real request files in a temporary folder. enqueue() writes requests as
 * the extension would, a wake-up makes the inbox claim them, and the handler records what it was
 * given in `handled`. Handlers run as main-thread tasks, so the tests must let the event loop
 * turn, mostly through waitForHandled(), before they look at the results. The wake-ups tried are
 * direct calls, notifications in memory and over the session bus, and folder changes.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Inbox/RequestInbox.h"
#include "KestroCore/IPCContracts.h"
#include "KestroSupport/InMemoryNotifications.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/SessionBusNotifications.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RequestInboxTest : public ::testing::Test {
protected:
    // The folders are made here because the inbox creates none; tests of a missing folder remove
    // it again.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        for (const auto *name : {"requests", "processed", "results"}) {
            QDir(folder.path()).mkpath(QString::fromLatin1(name));
        }
    }

    std::unique_ptr<RequestInbox> makeInbox() { return makeInbox(notifications); }
    std::unique_ptr<RequestInbox> makeInbox(DistributedNotifications &observed) {
        // The handler captures the fixture and finishes at once. It runs on the main thread, so
        // `handled` needs no lock.
        return std::make_unique<RequestInbox>(
            container(),
            [this](ActionRequest request) -> QCoro::Task<> {
                handled.push_back(request);
                co_return;
            },
            observed);
    }

    Url container() const { return Url::fileUrl(folder.path().toStdString(), true); }
    fs::path path(const char *subfolder) const { return fs::path(folder.path().toStdString()) / subfolder; }

    // Writes through a queue of its own on the same folder, so the inbox learns of the request
    // from the disk alone. `age` sets the creation time back, which decides both the order and the
    // expiry.
    ActionRequest enqueue(std::chrono::seconds age, FinderAction action = FinderAction::extractHere,
                          std::vector<Url> urls = {Url::fileUrl("/tmp/a.zip"), Url::fileUrl("/tmp/b.zip")}) {
        ActionRequest request{Uuid::random(), action, std::move(urls), now() - age, "1"};
        RequestQueue(container()).enqueue(request);
        return request;
    }

    std::vector<Uuid> handledIDs() const {
        std::vector<Uuid> ids;
        for (const auto &request : handled) {
            ids.push_back(request.id);
        }
        return ids;
    }

    // Accepts more than `count`, so a request run twice shows up in the comparison of IDs that
    // follows.
    bool waitForHandled(std::size_t count) {
        return QTest::qWaitFor([&] { return handled.size() >= count; }, 60000);
    }

    // Runs what is posted to the main thread, and what that posts in turn.
    static void flushPostedWork() {
        // A notification reaches the handler in several steps: the queued call of requestPosted(),
        // the drain task and then the handler's task.
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::sendPostedEvents();
        }
    }

    // The inboxes are locals of the tests and go before these members, as they must: the
    // notifications have to outlive the inbox that observes them.
    QTemporaryDir folder;
    InMemoryNotifications notifications;
    std::vector<ActionRequest> handled;
    ScopedLogCapture log;
};

TEST_F(RequestInboxTest, DrainClaimsOldestFirstAndStartsOneTaskEachAfterReturning) {
    auto inbox = makeInbox();
    // Written out of age order, so that the order of writing cannot pass for oldest first.
    const auto middle = enqueue(20s, FinderAction::testArchive, {});
    const auto newest = enqueue(10s);
    const auto oldest = enqueue(30s);
    const auto expired = enqueue(601s);

    inbox->drain();

    EXPECT_TRUE(handled.empty()) << "the tasks start after the drain has returned";
    // The ID is set while the drain claims, before any handler runs, so it already names the last
    // request started.
    EXPECT_EQ(inbox->lastRequestID(), newest.id);
    ASSERT_TRUE(waitForHandled(3));
    EXPECT_EQ(handledIDs(), (std::vector<Uuid>{oldest.id, middle.id, newest.id}));
    for (const auto &request : {oldest, middle, newest}) {
        EXPECT_TRUE(fs::exists(path("processed") / (request.id.text() + ".json")));
    }
    EXPECT_TRUE(fs::is_empty(path("requests"))) << "the expired request is deleted, not run";
    EXPECT_TRUE(log.sink().contains("Executing archive.extractHere (2 items)"));
    EXPECT_TRUE(log.sink().contains("Executing archive.test (0 items)"));
}

TEST_F(RequestInboxTest, OverlappingWakeUpsCarryEachRequestOutOnce) {
    auto inbox = makeInbox();
    const auto first = enqueue(20s);
    const auto second = enqueue(10s);

    // Claims the second request, and the drain at its end claims the first. The three wake-ups
    // after it find nothing pending, and the last one finds its file in "processed".
    inbox->handle(second.id);
    inbox->drain();
    notifications.post(IPCContracts::requestPostedNotification);
    inbox->handle(first.id);
    ASSERT_TRUE(waitForHandled(2));
    flushPostedWork(); // a duplicate would have been started by now

    EXPECT_EQ(handledIDs(), (std::vector<Uuid>{second.id, first.id})) << "the linked request goes first";
    EXPECT_TRUE(log.sink().contains("Request " + first.id.text() + " already handled"));
}

TEST_F(RequestInboxTest, LinkToAMissingOrExpiredRequestWarnsAndStillDrains) {
    auto inbox = makeInbox();
    const auto expired = enqueue(601s);
    const auto pending = enqueue(5s);
    const auto unknown = Uuid::random();

    // The drain that ends this call already starts the pending request; the next call has only its
    // warning left to give.
    inbox->handle(expired.id);
    inbox->handle(unknown);

    ASSERT_TRUE(waitForHandled(1));
    EXPECT_EQ(handledIDs(), std::vector<Uuid>{pending.id});
    EXPECT_TRUE(log.sink().contains("Request " + expired.id.text() + " missing or expired"));
    EXPECT_TRUE(log.sink().contains("Request " + unknown.text() + " missing or expired"));
    EXPECT_FALSE(fs::exists(path("requests") / (expired.id.text() + ".json")));
}

TEST_F(RequestInboxTest, DrainPurgesDayOldProcessedAndResultFilesEvenWithoutARequestsFolder) {
    fs::remove_all(path("requests"));
    auto inbox = makeInbox();
    // Sets the file's modification time back. The ages used lie 60 seconds on either side of the
    // 86400 of purgeAge, which pins the limit from both sides.
    const auto write = [&](const char *subfolder, const char *name, std::chrono::seconds age) {
        const auto file = path(subfolder) / name;
        std::ofstream(file) << "{}";
        fs::last_write_time(file, fs::file_time_type::clock::now() - age);
        return file;
    };
    const auto oldProcessed = write("processed", "old.json", 86400s + 60s);
    const auto oldResult = write("results", "old.json", 86400s + 60s);
    const auto recentProcessed = write("processed", "recent.json", 86400s - 60s);
    const auto recentResult = write("results", "recent.json", 86400s - 60s);

    inbox->drain();

    EXPECT_FALSE(fs::exists(oldProcessed));
    EXPECT_FALSE(fs::exists(oldResult));
    EXPECT_TRUE(fs::exists(recentProcessed));
    EXPECT_TRUE(fs::exists(recentResult));
    EXPECT_FALSE(fs::exists(path("requests"))) << "the inbox creates no folders";
}

// The requests are written before the inbox watches the folder, so only the notification can wake it.
TEST_F(RequestInboxTest, PostedNotificationWakesTheInbox) {
    const auto request = enqueue(1s);
    auto inbox = makeInbox();

    notifications.post("com.tavmir.kestro.config-changed");
    // The observer merely queues its call, so posted events must run before an empty `handled`
    // proves anything.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(handled.empty()) << "other notifications are not for the inbox";
    notifications.post(IPCContracts::requestPostedNotification);

    ASSERT_TRUE(waitForHandled(1));
    EXPECT_EQ(handledIDs(), std::vector<Uuid>{request.id});
}

// Over the real session bus, whose callbacks arrive on a thread of their own.
TEST_F(RequestInboxTest, NotificationFromAnotherProcessWakesTheInboxOnTheMainThread) {
    // Two bus connections play the two processes. They are optionals because connecting can throw,
    // yet they must live beyond the try block, and `program` must outlive the inbox.
    std::optional<SessionBusNotifications> extension;
    std::optional<SessionBusNotifications> program;
    try {
        extension.emplace();
        program.emplace();
    } catch (const NotificationBusUnavailable &error) {
        FAIL() << "no session bus, which the test session starts: " << error.what();
    }
    const auto request = enqueue(1s);
    auto inbox = makeInbox(*program);

    extension->post(IPCContracts::requestPostedNotification);

    ASSERT_TRUE(waitForHandled(1));
    EXPECT_EQ(handledIDs(), std::vector<Uuid>{request.id});
}

TEST_F(RequestInboxTest, NewFileInTheRequestsFolderWakesTheInboxWithoutANotification) {
    // With the folder gone, the inbox starts by watching the container.
    fs::remove_all(path("requests"));
    auto inbox = makeInbox();

    // The event loop does not run between these two steps, so by the time the container's change
    // is delivered the request is on disk, and the drain it causes finds it.
    QDir(folder.path()).mkpath(QStringLiteral("requests")); // the extension makes the folder on its first request
    const auto request = enqueue(1s);

    ASSERT_TRUE(waitForHandled(1));
    EXPECT_EQ(handledIDs(), std::vector<Uuid>{request.id});
}

} // namespace
} // namespace kestro
