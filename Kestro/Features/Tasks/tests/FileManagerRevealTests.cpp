/*
 * Checks both ways of revealing files: over D-Bus when a file manager answers, and by opening the
 * containing folders when none does. The tests share a list of items and an opener that records
 * URLs, and they are skipped where the session bus is missing or the service name is taken.
 */
#include <vector>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "Features/Tasks/FileManagerReveal.h"

namespace kestro {
namespace {

// A file manager on the session bus that records what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    std::vector<QStringList> shown;

public Q_SLOTS:
    // The slot's name and parameter types form the D-Bus signature, so they must match the
    // interface; the second argument is the startup id.
    void ShowItems(const QStringList &uris, const QString &) { shown.push_back(uris); }
};

const char *const serviceName = "org.freedesktop.FileManager1";

struct FileManagerRevealTest : ::testing::Test {
    std::vector<QUrl> opened;
    FileManagerReveal::FolderOpener recordOpen = [this](const QUrl &url) {
        opened.push_back(url);
        return true;
    };
    // Two items share a folder and the third is a directory, so three items have two parents.
    const std::vector<Url> items{Url::fileUrl("/data/out/a b.zip"), Url::fileUrl("/data/out/c"),
                                 Url::fileUrl("/data/other/", true)};

    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no session bus";
        }
        if (QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName)) {
            GTEST_SKIP() << "a real file manager owns the name";
        }
    }
};

TEST_F(FileManagerRevealTest, AsksTheFileManagerToShowEveryItemInOneCall) {
    // A connection of its own, so the call really travels over the bus.
    auto service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-file-manager");
    FakeFileManager fileManager;
    ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(serviceName));

    FileManagerReveal(QDBusConnection::sessionBus(), recordOpen).reveal(items);
    // The fake lives in this thread, so the call reaches it only while events are processed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.empty(); }, 5000));
    // Cleaned up before the assertions below, which may return early; a name left registered would
    // make the next test skip.
    service.unregisterService(serviceName);
    QDBusConnection::disconnectFromBus("fake-file-manager");

    ASSERT_EQ(fileManager.shown.size(), 1U);
    EXPECT_EQ(fileManager.shown[0],
              (QStringList{"file:///data/out/a%20b.zip", "file:///data/out/c", "file:///data/other"}));
    EXPECT_TRUE(opened.empty());
}

TEST_F(FileManagerRevealTest, OpensTheContainingFoldersWhenNoFileManagerAnswers) {
    FileManagerReveal(QDBusConnection::sessionBus(), recordOpen).reveal(items);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 2; }, 5000));
    // `/data/out` is opened once for its two items, and the directory is shown in its parent,
    // `/data`.
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl::fromLocalFile("/data/out"), QUrl::fromLocalFile("/data")}));
}

} // namespace
} // namespace kestro

#include "FileManagerRevealTests.moc"
