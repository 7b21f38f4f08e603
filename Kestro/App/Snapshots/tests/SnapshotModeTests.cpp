/*
 * Runs the built program as a child process in the snapshot mode and checks what it leaves behind:
 * exit code, standard error, temporary folder and pictures. runSnapshots collects the first three
 * in a ProgramRun, names builds the expected file names from the prefix lists, and expectSnapshots
 * compares them with the folder and inspects each light and dark pair. One test runs without an
 * archive and the other with one, which adds the sheets and the browser.
 */
#include <set>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "KestroTesting/ScratchFolder.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

// The program of this build tree, beside the tests' own folder.
QString programPath() {
    // Built from the test program's own folder, so the working directory does not matter.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/kestro"));
}

struct ProgramRun {
    // Stays -1 for a program that did not end normally, which no successful run can be mistaken
    // for.
    int exitCode = -1;
    QString standardError;
    // What the program left in its temporary folder.
    QStringList leftovers;
};

// Runs the real program in the snapshot mode on the offscreen platform with a home of its own; the mode puts it on a
// session bus of its own, which starts no service of the machine. So no setting, keyring, container or listener of
// the person running the tests is touched.
ProgramRun runSnapshots(const QString &folder, const std::optional<QString> &archive) {
    // Both folders are removed when this function returns, so the leftovers have to be listed
    // before that.
    QTemporaryDir home;
    QTemporaryDir temporary;
    // Starts from the inherited environment, so that the search paths the program needs remain,
    // and replaces only what must be private to the run.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("KESTRO_SNAPSHOT_DIR"), folder);
    if (archive) {
        environment.insert(QStringLiteral("KESTRO_SNAPSHOT_ARCHIVE"), *archive);
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(programPath(), {});
    // Waits up to five minutes. On a timeout the program is killed and waited for again, so that
    // it is gone before its folders are removed and its exit status is known.
    if (!program.waitForFinished(300'000)) {
        program.kill();
        program.waitForFinished();
    }
    // A killed or crashed program has no meaningful exit code, so it is reported as -1.
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            QString::fromUtf8(program.readAllStandardError()),
            QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)};
}

// Joins each prefix with both appearances: "tasks-" gives tasks-light.png and tasks-dark.png.
// Twelve prefixes make 24 names.
std::set<QString> names(const std::vector<QString> &prefixes) {
    std::set<QString> all;
    for (const auto &word : {QStringLiteral("light"), QStringLiteral("dark")}) {
        for (const auto &prefix : prefixes) {
            all.insert(prefix + word + QStringLiteral(".png"));
        }
    }
    return all;
}

// Nine settings pages and three other windows, which are rendered with or without an archive.
const std::vector<QString> windowPrefixes{
    QStringLiteral("settings-general-"),     QStringLiteral("settings-extract-"),
    QStringLiteral("settings-compress-"),    QStringLiteral("settings-performance-"),
    QStringLiteral("settings-vault-"),       QStringLiteral("settings-finder-"),
    QStringLiteral("settings-permissions-"), QStringLiteral("settings-apps-"),
    QStringLiteral("settings-about-"),       QStringLiteral("tasks-"),
    QStringLiteral("progress-hud-"),         QStringLiteral("onboarding-finder-")};
// These six are expected only when the run is given an archive.
const std::vector<QString> archivePrefixes{
    QStringLiteral("compress-sheet-"), QStringLiteral("compress-sheet-expanded-"),
    QStringLiteral("extract-sheet-"),  QStringLiteral("split-sheet-"),
    QStringLiteral("join-sheet-"),     QStringLiteral("browser-")};

// The mean brightness, with transparent parts counting as black.
double meanLuminance(const QImage &image) {
    // This format has one 32-bit value per pixel, as the cast below needs, and colours not yet
    // multiplied by alpha, so applying alpha once is correct.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb pixel = line[x];
            // The three weights add up to 1, so opaque white counts as 255 and white with an alpha
            // of 128 as 128.
            sum += (0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel)) * qAlpha(pixel) / 255.0;
        }
    }
    // An image without pixels would divide by zero, so callers check isNull first. The cast makes
    // the product a floating-point one, which cannot overflow an int.
    return sum / (static_cast<double>(pixels.width()) * pixels.height());
}

// Every expected file is there and nothing else; each is a drawn picture, and the dark one darker than its twin.
void expectSnapshots(const QString &folder, const std::set<QString> &expected) {
    const QStringList found = QDir(folder).entryList(QDir::Files);
    // Comparing sets ignores the listing order but catches both missing and surplus files.
    EXPECT_EQ(std::set<QString>(found.begin(), found.end()), expected);
    for (const QString &name : expected) {
        // The loop is driven by the light names alone, so each pair is examined once.
        if (!name.endsWith(QStringLiteral("-light.png"))) {
            continue;
        }
        // Cuts nine characters: "tasks-light.png" becomes "tasks-", to which the dark ending is
        // added.
        const QString prefix = name.chopped(QStringLiteral("light.png").size());
        const QImage light(QDir(folder).filePath(name));
        const QImage dark(QDir(folder).filePath(prefix + QStringLiteral("dark.png")));
        // A failed ASSERT leaves this function, so the remaining pairs go unchecked, but the
        // calling test carries on.
        ASSERT_FALSE(light.isNull()) << name.toStdString();
        ASSERT_FALSE(dark.isNull()) << prefix.toStdString();
        if (prefix.startsWith(QStringLiteral("settings-"))) {
            EXPECT_EQ(light.size(), QSize(860, 600)) << name.toStdString();
            EXPECT_EQ(dark.size(), QSize(860, 600)) << name.toStdString();
        } else if (prefix == QStringLiteral("browser-")) {
            EXPECT_EQ(light.size(), QSize(900, 600));
            EXPECT_EQ(dark.size(), QSize(900, 600));
        } else {
            // The other windows take their content's size.
            for (const QImage *image : {&light, &dark}) {
                EXPECT_GE(image->width(), 200) << prefix.toStdString();
                EXPECT_GE(image->height(), 100) << prefix.toStdString();
            }
        }
        EXPECT_FALSE(testing::isFlat(light)) << name.toStdString();
        EXPECT_FALSE(testing::isFlat(dark)) << prefix.toStdString();
        if (prefix == QStringLiteral("progress-hud-")) {
            // The heads-up panel has one dark look in both appearances.
            EXPECT_LE(meanLuminance(dark), meanLuminance(light));
        } else {
            // Strictly darker, so a dark picture that was drawn in the light appearance fails
            // here.
            EXPECT_LT(meanLuminance(dark), meanLuminance(light)) << prefix.toStdString();
        }
        testing::keepRendering(light, QStringLiteral("snapshot-") + prefix + QStringLiteral("light"));
        testing::keepRendering(dark, QStringLiteral("snapshot-") + prefix + QStringLiteral("dark"));
    }
}

TEST(SnapshotMode, RendersEveryWindowLightAndDarkAndSaysSo) {
    // Checked first, so a program that was not built is reported by its path and not as a failed
    // run.
    ASSERT_TRUE(QFileInfo(programPath()).isExecutable()) << programPath().toStdString();
    QTemporaryDir root;
    // Missing parents are made.
    const QString folder = root.filePath(QStringLiteral("out/pictures"));

    const ProgramRun run = runSnapshots(folder, std::nullopt);

    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    // Only the end is compared, so other messages may come before it. Twelve windows in two
    // appearances make the 24 files.
    EXPECT_TRUE(run.standardError.endsWith(QStringLiteral("SNAPSHOTS: 24 files in ") + folder + QStringLiteral("\n")))
        << run.standardError.toStdString();
    // The sample passwords and tasks went into a private container that is gone again.
    EXPECT_TRUE(run.leftovers.isEmpty()) << run.leftovers.join(QStringLiteral(", ")).toStdString();
    expectSnapshots(folder, names(windowPrefixes));
}

TEST(SnapshotMode, AnArchiveAddsItsSheetsAndBrowser) {
    ASSERT_TRUE(QFileInfo(programPath()).isExecutable()) << programPath().toStdString();
    testing::ScratchFolder scratch;
    // The photos folder gives the browser a directory at the root to enter.
    scratch.write("content/photos/IMG_0001.jpg", std::string(4096, 'x'));
    scratch.write("content/photos/IMG_0002.jpg", std::string(8192, 'y'));
    scratch.write("content/readme.txt", "Holiday pictures\n");
    // Packing from inside content keeps that folder out of the entry names, and -a picks the
    // format from the .zip ending.
    scratch.run("cd content && bsdtar -a -cf ../holiday.zip photos readme.txt");
    const QString folder = QString::fromStdString((scratch / "snapshots").string());

    const ProgramRun run = runSnapshots(folder, QString::fromStdString((scratch / "holiday.zip").string()));

    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    // The six archive prefixes raise the count to 18, and two appearances make 36.
    EXPECT_TRUE(run.standardError.endsWith(QStringLiteral("SNAPSHOTS: 36 files in ") + folder + QStringLiteral("\n")))
        << run.standardError.toStdString();
    std::vector<QString> prefixes = windowPrefixes;
    prefixes.insert(prefixes.end(), archivePrefixes.begin(), archivePrefixes.end());
    expectSnapshots(folder, names(prefixes));
}

} // namespace
} // namespace kestro
