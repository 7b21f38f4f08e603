/*
 * Exercises SnapshotCapture::snapshot on a small labelled window. Each test runs the coroutine to
 * its end with waitFor, then checks its result, the file on disk or the state the window was left
 * in.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "App/Snapshots/SnapshotCapture.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;

// The label keeps the picture from being one flat colour, and the fixed size is what the written
// image is compared with.
std::unique_ptr<QWidget> sampleWindow() {
    auto window = std::make_unique<QWidget>();
    auto *column = new QVBoxLayout(window.get());
    column->addWidget(new QLabel(QStringLiteral("Snapshot sample")));
    window->resize(320, 200);
    return window;
}

TEST(SnapshotCapture, WritesTheWindowAtItsSizeAndHidesItAgain) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sample-light.png"));
    // An older file of the same name is replaced.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("not a picture");
    old.close();
    auto window = sampleWindow();

    ASSERT_TRUE(QCoro::waitFor(SnapshotCapture::snapshot(window.get(), path, 0ms)));

    const QImage image(path);
    // The old bytes do not decode as an image, so a readable picture proves that the file was
    // replaced.
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(320, 200));
    EXPECT_FALSE(testing::isFlat(image));
    EXPECT_FALSE(window->isVisible());
}

TEST(SnapshotCapture, AFileThatCannotBeWrittenGivesFalseAndStillHidesTheWindow) {
    QTemporaryDir folder;
    auto window = sampleWindow();

    // The folder named missing is never made, so the file cannot be opened for writing.
    EXPECT_FALSE(QCoro::waitFor(
        SnapshotCapture::snapshot(window.get(), folder.filePath(QStringLiteral("missing/sample.png")), 0ms)));
    EXPECT_FALSE(window->isVisible());
}

TEST(SnapshotCapture, AWindowClosedForGoodWhileSettlingGivesNoFile) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("gone.png"));
    // Closing deletes this window, so a unique_ptr that still held it would delete it a second
    // time.
    auto *window = sampleWindow().release();
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Fires inside the 10 ms settling time, while waitFor runs the event loop.
    QTimer::singleShot(0, window, &QWidget::close);

    EXPECT_FALSE(QCoro::waitFor(SnapshotCapture::snapshot(window, path, 10ms)));
    EXPECT_FALSE(QFile::exists(path));
}

TEST(SnapshotCapture, CentresTheWindowOnThePrimaryScreen) {
    QTemporaryDir folder;
    auto window = sampleWindow();

    ASSERT_TRUE(QCoro::waitFor(SnapshotCapture::snapshot(window.get(), folder.filePath(QStringLiteral("c.png")), 0ms)));

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Centres are whole pixels, so one pixel of rounding is allowed: a width of 320 starting at 0
    // has its centre at 159.
    EXPECT_LE((window->frameGeometry().center() - available.center()).manhattanLength(), 1);
}

} // namespace
} // namespace kestro
