/*
 * Tests the files that browsing puts on disk, using real folders, links and permission bits inside
 * a temporary scratch folder. The first tests cover read-only copies and the lookup of items below
 * a folder, both of which must refuse links. The drag tests then follow folders from creation to
 * removal by expiry, by destruction of their owner or by discarding. The last test needs no disk:
 * it sorts entries by name and by stored permissions.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include <QTest>

#include <gtest/gtest.h>

#include "BrowserTestSupport.h"
#include "Features/Browser/DraggedFiles.h"
#include "Features/Browser/EntryOpener.h"
#include "Features/Browser/ScratchFiles.h"
#include "Features/Browser/ScratchFolderLease.h"
#include "KestroTesting/ScratchFolder.h"
#include "NonRootRemoval.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;

TEST(ScratchFiles, CopiesBecomeReadOnlyFoldersStayWalkableAndLinksAreRefused) {
    testing::ScratchFolder scratch;
    scratch.write("copy/docs/a.txt", "a");
    // Starting from 0755 shows that the execute bits go along with the write bit: the file ends at
    // 0444, while folders keep execute at 0555 so they can be entered.
    fs::permissions(scratch / "copy/docs/a.txt", fs::perms(0755));
    ASSERT_TRUE(ScratchFiles::makeReadOnly(scratch / "copy"));
    EXPECT_EQ(testing::permissions(scratch / "copy"), fs::perms(0555));
    EXPECT_EQ(testing::permissions(scratch / "copy/docs"), fs::perms(0555));
    EXPECT_EQ(testing::permissions(scratch / "copy/docs/a.txt"), fs::perms(0444));

    scratch.write("target.txt", "outside");
    const fs::perms targetMode = testing::permissions(scratch / "target.txt");
    fs::create_symlink(scratch / "target.txt", scratch / "link.txt");
    // Changing permissions through a path normally follows links, so the target's mode is compared
    // as well as the result.
    EXPECT_FALSE(ScratchFiles::makeReadOnly(scratch / "link.txt"));
    EXPECT_EQ(testing::permissions(scratch / "target.txt"), targetMode);

    // Removal gives owner write back first, so the read-only tree goes completely, also for a user who is not root.
    const testing::NonRootRemoval asUser;
    ScratchFiles::remove(scratch / "copy");
    EXPECT_FALSE(fs::exists(scratch / "copy"));
}

TEST(ScratchFiles, AnItemCountsOnlyInsideItsFolderAndNeverThroughALink) {
    testing::ScratchFolder scratch;
    scratch.write("own/docs/a.txt", "a");
    scratch.write("elsewhere/b.txt", "b");
    fs::create_directory_symlink(scratch / "elsewhere", scratch / "own/jump");
    // One link stands in the middle of a path and the other at its end, so checking only the last
    // component would let "jump/b.txt" through.
    fs::create_symlink(scratch / "elsewhere/b.txt", scratch / "own/b.txt");
    EXPECT_EQ(ScratchFiles::itemInside(scratch / "own", "docs/a.txt"), scratch / "own/docs/a.txt");
    EXPECT_EQ(ScratchFiles::itemInside(scratch / "own", "docs"), scratch / "own/docs");
    for (const char *relative : {"jump/b.txt", "b.txt", "../elsewhere/b.txt", "/etc/passwd", "docs/missing.txt"}) {
        EXPECT_EQ(ScratchFiles::itemInside(scratch / "own", relative), std::nullopt) << relative;
    }
}

// A dragged file's folder goes at whichever comes first: its lifetime's end, or the program quitting.
TEST(DraggedFiles, FoldersGoWhenTheirLifetimeEndsOrTheProgramQuits) {
    testing::ScratchFolder scratch;
    std::optional<DraggedFiles> files(std::in_place, scratch / "drags", std::chrono::hours(1));
    std::optional<DraggedFiles> shortLived(std::in_place, scratch / "drags", std::chrono::milliseconds(1));
    // The root is made after both owners are constructed but before makeFolder(), which returns
    // null when the root's parent is missing too, as the last check shows.
    fs::create_directories(scratch / "drags");
    const fs::path kept = files->makeFolder()->path();
    const fs::path expiring = shortLived->makeFolder()->path();
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_TRUE(fs::is_directory(expiring));

    // qWaitFor processes events while it polls, so expiry driven by the event loop can run. It
    // returns as soon as the folder is gone; the minute is only an upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(expiring); }, 60000));
    EXPECT_TRUE(fs::is_directory(kept));
    // Destroying the owner stands for quitting. With an hour's lifetime, expiry cannot be what
    // removes this folder.
    files.reset();
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(DraggedFiles(scratch / "missing" / "drags").makeFolder(), nullptr);
}

// The copy of a drag that no drop took goes at once with its folder; the other folders stay.
TEST(DraggedFiles, ADiscardedCopyTakesItsFolderAtOnce) {
    testing::ScratchFolder scratch;
    fs::create_directories(scratch / "drags");
    DraggedFiles files(scratch / "drags", std::chrono::hours(1));
    const fs::path kept = files.makeFolder()->path();
    const fs::path abandoned = files.makeFolder()->path();
    fs::create_directories(abandoned / "row");
    std::ofstream(abandoned / "row" / "notes.txt") << "copy";

    // The second path begins with the text of the kept folder's path but names a sibling, so
    // matching by plain string prefix would discard the wrong folder.
    for (const fs::path &elsewhere : {scratch / "notes.txt", fs::path(kept.string() + "x") / "row" / "notes.txt"}) {
        files.discard(elsewhere);
    }
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_TRUE(fs::is_directory(abandoned));
    // The path given is the file two levels down, yet the whole folder from makeFolder() has to
    // go, not just "row".
    files.discard(abandoned / "row" / "notes.txt");
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::is_directory(kept));
}

TEST(EntryOpener, NamesThatRunCodeAreOnlyPreviewed) {
    // "Setup.PKG" and "Tool.AppImage" show that case is ignored.
    for (const char *name : {"Setup.PKG", "tool.command", "run.sh", "start.desktop", "Tool.AppImage", "x.deb",
                             "app.jar", "a.exe", "b.ps1", "c.py", "d.rb", "e.pl", "f.bash", "g.flatpakref"}) {
        EXPECT_TRUE(EntryOpener::hasRiskyExtension(name)) << name;
    }
    // ".bashrc" has only a leading dot and "sh" has none, so neither counts as having an
    // extension.
    for (const char *name : {"notes.txt", "photo.jpg", "README", ".bashrc", "report.pdf", "sh"}) {
        EXPECT_FALSE(EntryOpener::hasRiskyExtension(name)) << name;
    }
    // An entry without stored permissions counts as not executable.
    const auto tool = [](std::optional<std::uint16_t> permissions) {
        return testing::nodeNamed("tool", false, ArchiveEntry{.permissions = permissions});
    };
    EXPECT_TRUE(EntryOpener::isMarkedExecutable(tool(0755)));
    EXPECT_FALSE(EntryOpener::isMarkedExecutable(tool(0644)));
    EXPECT_FALSE(EntryOpener::isMarkedExecutable(tool(std::nullopt)));
}

} // namespace
} // namespace kestro
