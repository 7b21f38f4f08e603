/*
 * Runs the snapshot code inside the test process, so that the stores and models behind the
 * pictures can be checked as well as the files. SnapshotHarness supplies a snapshot-mode
 * environment and its scene, and makeArchive packs a small zip for the sheets and the browser. Two
 * tests drive a whole SnapshotRun, while the others call SnapshotWindows directly to see which
 * folder the browser enters and which part the join sheet starts at.
 */
#include <set>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include "App/Snapshots/SnapshotEnvironment.h"
#include "App/Snapshots/SnapshotRun.h"
#include "App/Snapshots/SnapshotWindows.h"
#include "EnvironmentHarness.h"
#include "Features/Browser/ArchiveWindow.h"
#include "KestroTesting/ScratchFolder.h"
#include "Services/Jobs/CPUMonitorPresenter.h"
#include "Services/Stores/PasswordVaultStore.h"
#include "Services/Stores/TaskHistoryStore.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;

// A snapshot-mode environment over a private container.
struct SnapshotHarness {
    // The order of these members matters: each is built from the one before it, and they are
    // destroyed in reverse, so the snapshot goes before the environment it was given.
    testing::EnvironmentHarness harness;
    std::unique_ptr<AppEnvironment> environment = harness.make(AppEnvironment::Mode::snapshot);
    SnapshotEnvironment snapshot{*environment};

    const SnapshotScene &scene() const { return snapshot.scene(); }
};

// An archive in a folder of its own, made by the test.
Url makeArchive(const testing::ScratchFolder &scratch, bool withFolder) {
    scratch.write("content/readme.txt", "Holiday pictures\n");
    if (withFolder) {
        scratch.write("content/photos/IMG_0001.jpg", std::string(4096, 'x'));
        scratch.run("cd content && bsdtar -a -cf ../archive/holiday.zip photos readme.txt");
    } else {
        scratch.write("content/notes.txt", "notes\n");
        scratch.run("cd content && bsdtar -a -cf ../archive/holiday.zip notes.txt readme.txt");
    }
    return Url::fileUrl((scratch / "archive/holiday.zip").string());
}

TEST(SnapshotRun, RendersTheWindowsAndTheArchiveSheetsInBothAppearances) {
    SnapshotHarness setup;
    testing::ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "archive");
    const Url archive = makeArchive(scratch, true);
    // Neither level exists yet, so the run has to make both.
    const QString folder = QString::fromStdString((scratch / "out/nested").string());

    const int written = QCoro::waitFor(SnapshotRun::run(setup.scene(), {folder, archive, 0ms}));

    // Nine settings pages and nine other prefixes, each in two appearances.
    EXPECT_EQ(written, 36);
    std::set<QString> expected;
    for (const QString &word : {QStringLiteral("light"), QStringLiteral("dark")}) {
        for (const char *page :
             {"general", "extract", "compress", "performance", "vault", "finder", "permissions", "apps", "about"}) {
            expected.insert(QStringLiteral("settings-%1-%2.png").arg(QLatin1String(page), word));
        }
        for (const char *prefix :
             {"tasks-", "progress-hud-", "onboarding-finder-", "compress-sheet-", "compress-sheet-expanded-",
              "extract-sheet-", "split-sheet-", "join-sheet-", "browser-"}) {
            expected.insert(QLatin1String(prefix) + word + QStringLiteral(".png"));
        }
    }
    const QStringList found = QDir(folder).entryList(QDir::Files);
    EXPECT_EQ(std::set<QString>(found.begin(), found.end()), expected);
    for (const QString &name : found) {
        const QImage image(QDir(folder).filePath(name));
        EXPECT_FALSE(image.isNull() || testing::isFlat(image)) << name.toStdString();
        // Drops the four characters of ".png".
        testing::keepRendering(image, QStringLiteral("snapshot-") + name.chopped(4));
    }
    EXPECT_EQ(QImage(QDir(folder).filePath(QStringLiteral("settings-vault-dark.png"))).size(), QSize(860, 600));
    EXPECT_EQ(QImage(QDir(folder).filePath(QStringLiteral("browser-light.png"))).size(), QSize(900, 600));
    // The run itself leaves the environment's stores filled with the sample data: two passwords,
    // four tasks and a CPU reading.
    EXPECT_EQ(setup.environment->vault().entries().size(), 2u);
    EXPECT_EQ(setup.environment->tasks().records().size(), 4u);
    EXPECT_TRUE(setup.environment->cpuMonitor().latest());
}

TEST(SnapshotRun, AFolderThatCannotBeMadeWritesNothingAndStillFinishes) {
    SnapshotHarness setup;
    testing::ScratchFolder scratch;
    // A plain file stands where the parent folder would have to be, so file/out cannot be created.
    // The run then reports 0 pictures.
    testing::writeFile(scratch / "file", "in the way");

    const int written = QCoro::waitFor(
        SnapshotRun::run(setup.scene(), {QString::fromStdString((scratch / "file/out").string()), std::nullopt, 0ms}));

    EXPECT_EQ(written, 0);
}

TEST(SnapshotWindows, TheBrowserOpensTheFirstRootFolderWhenThereIsOne) {
    // Each case gets its own harness and scratch folder, so nothing from the first listing reaches
    // the second.
    for (const bool withFolder : {true, false}) {
        SnapshotHarness setup;
        testing::ScratchFolder scratch;
        std::filesystem::create_directories(scratch / "archive");
        const auto window = QCoro::waitFor(SnapshotWindows::browser(setup.scene(), makeArchive(scratch, withFolder)));
        // The view's own wait for the same listing ends on the next pass of the event loop, which rendering the
        // window would give it.
        QCoreApplication::sendPostedEvents();

        auto *archiveWindow = qobject_cast<ArchiveWindow *>(window.get());
        // Stops here if the window is of another type, since the next line dereferences it.
        ASSERT_NE(archiveWindow, nullptr);
        const ArchiveBrowserModel *model = &archiveWindow->model();
        EXPECT_EQ(model->state().kind, ArchiveBrowserModel::State::Kind::ready);
        // With photos at the root the browser has moved into it; with files alone it remains at
        // the root.
        EXPECT_EQ(model->currentDirectory(), withFolder ? "photos" : "") << withFolder;
        EXPECT_EQ(window->size(), QSize(900, 600));
    }
}

TEST(SnapshotWindows, TheJoinSheetStartsAtTheFirstNumberedPartBesideTheArchive) {
    testing::ScratchFolder scratch;
    testing::writeFile(scratch / "movie.part1.rar", "rar");
    const Url archive = Url::fileUrl((scratch / "movie.part1.rar").string());
    // No name ends with .001 yet, and movie.part1.rar does not count as a numbered part, so the
    // archive itself comes back.
    EXPECT_EQ(SnapshotWindows::joinFirstPart(archive), archive);

    testing::writeFile(scratch / "other.bin.001", "part");
    // The new file wins although its name has nothing in common with the archive's.
    EXPECT_EQ(SnapshotWindows::joinFirstPart(archive), Url::fileUrl((scratch / "other.bin.001").string()));
}

} // namespace
} // namespace kestro
