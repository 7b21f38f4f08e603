/*
 * Checks that the desktop post-actions really go out over D-Bus, by posing as the notification and
 * file manager services on the test program's own session bus. A test first puts a recording
 * service under the well-known name, then lets `LivePostActions::freedesktop` make its calls and
 * turns the event loop until they are recorded. The assertions then read the recorded messages:
 * member, signature and arguments. Caller and service share one process and one event loop, so
 * nothing arrives unless the test waits for it.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>

#include <gtest/gtest.h>

#include "KestroTesting/OwnSessionBus.h"
#include "Services/Jobs/LivePostActions.h"
#include "Shared/DesignSystem/tests/PlainTextChecks.h"

namespace kestro {
namespace {

// Stands in for a desktop service on the test program's own session bus, where no desktop owns the name, and records
// each call it answers.
class RecordingService : public QDBusVirtualObject {
public:
    std::vector<QDBusMessage> calls;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        calls.push_back(message);
        // One reply serves both services: the unsigned 0 fits the id that Notify returns, and a
        // caller that wants no value can ignore it.
        connection.send(message.createReply(QVariantList{0U}));
        return true;
    }
};

// Holds a bus name and an object path for one test. `service` can be read after the calls, as it
// lives as long as the registration.
class ServiceOnTheBus {
public:
    ServiceOnTheBus(const QString &name, const QString &path) : name_(name), path_(path) {
        testing::OwnSessionBus::forThisProgram();
        auto bus = QDBusConnection::sessionBus();
        // The order of the chain matters: a step that fails skips the later ones and leaves
        // `registered_` false, so tests assert it before they call anything.
        registered_ = bus.isConnected() && bus.registerService(name) && bus.registerVirtualObject(path, &service);
    }
    // Gives up the path and the name while `service` still exists, so no message can reach a
    // destroyed object. The next test can then take the same name again.
    ~ServiceOnTheBus() {
        auto bus = QDBusConnection::sessionBus();
        bus.unregisterObject(path_);
        bus.unregisterService(name_);
    }
    bool registered() const { return registered_; }
    RecordingService service;

private:
    QString name_;
    QString path_;
    bool registered_ = false;
};

TEST(FreedesktopDesktop, CallsTheNotificationAndFileManagerServicesWithTheirSignatures) {
    ServiceOnTheBus notifications(QStringLiteral("org.freedesktop.Notifications"),
                                  QStringLiteral("/org/freedesktop/Notifications"));
    ServiceOnTheBus fileManager(QStringLiteral("org.freedesktop.FileManager1"),
                                QStringLiteral("/org/freedesktop/FileManager1"));
    ASSERT_TRUE(notifications.registered() && fileManager.registered());
    const auto desktop = LivePostActions::freedesktop(nullptr);
    desktop.postNotification("Kestro", "“a.zip” has been extracted.");
    bool fellBack = false;
    desktop.showItems({Url::fileUrl("/data/out/a b.txt")}, [&] { fellBack = true; });
    // Both calls must have been recorded, exactly once each, before index 0 is read below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return notifications.service.calls.size() == 1 && fileManager.service.calls.size() == 1; }, 30000));

    const auto &notify = notifications.service.calls[0];
    EXPECT_EQ(notify.member(), "Notify");
    // In this signature the fourth and fifth arguments are the summary and the body, hence the
    // indexes 3 and 4 below.
    EXPECT_EQ(notify.signature(), "susssasa{sv}i");
    EXPECT_EQ(notify.arguments().at(3).toString(), "Kestro");
    EXPECT_EQ(notify.arguments().at(4).toString(), QString::fromUtf8("“a.zip” has been extracted."));

    const auto &show = fileManager.service.calls[0];
    EXPECT_EQ(show.member(), "ShowItems");
    EXPECT_EQ(show.signature(), "ass");
    EXPECT_EQ(show.arguments().at(0).toStringList(), QStringList{"file:///data/out/a%20b.txt"});
    // The wait above ends once the call is recorded, before its reply need have been handled. Some
    // more turns of the event loop give a wrongly run fallback the chance to show.
    QTest::qWait(20);
    EXPECT_FALSE(fellBack);
}

// The servers read a body as markup; the names in it are shown as written.
TEST(MarkupInNames, NotificationBodyShowsTheNameAsWritten) {
    ServiceOnTheBus notifications(QStringLiteral("org.freedesktop.Notifications"),
                                  QStringLiteral("/org/freedesktop/Notifications"));
    ASSERT_TRUE(notifications.registered());
    const QString body = QStringLiteral("“%1 & <img src=\"/dev/zero\">” has been extracted.").arg(testing::hostileName);
    LivePostActions::freedesktop(nullptr).postNotification("Kestro", body.toStdString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.service.calls.size() == 1; }, 30000));
    // Reads the body as rich text, as a server would. It equals the plain text just when `&`, `<`
    // and the quotes were escaped before sending.
    EXPECT_EQ(testing::visibleText(notifications.service.calls[0].arguments().at(4).toString(), Qt::RichText), body);
}

} // namespace
} // namespace kestro
