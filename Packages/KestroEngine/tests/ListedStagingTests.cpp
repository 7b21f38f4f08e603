/*
 * Builds a staging folder to match a small listing, changes it as a tool might, and checks what
 * ListedStaging leaves there. Each row of the table supplies one change and the count that hold
 * must return for it. The loop starts every row in a new scratch folder, so changes never add up,
 * and runs hold only after the change is made. The names and permissions left on disk are then
 * checked as well as the count.
 */
#include "Safety/ListedStaging.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "KestroTesting/ScratchFolder.h"
#include "ScopedUmask.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

void put(const fs::path &file, const std::string &contents) {
    fs::create_directories(file.parent_path());
    testing::writeFile(file, contents);
}

// Sizes must match what the loop writes: "a.tx" is 4 bytes and "b!" is 2. Only dir/a.txt lists
// permissions.
const std::vector<ArchiveEntry> listed{
    {.index = 0, .path = EntryPath("dir/"), .isDirectory = true},
    {.index = 1, .path = EntryPath("dir/a.txt"), .size = 4, .permissions = 0640},
    {.index = 2, .path = EntryPath("link"), .isSymbolicLink = true, .size = 5},
    {.index = 3, .path = EntryPath("deep/b.txt"), .size = 2},
};

// What a tool may leave is what the listing places, of its kind and size; everything else is removed and counted,
// and what is kept gets the program's permissions.
TEST(ListedStagingTests, KeepsOnlyWhatTheListingPlacesWithTheProgramsPermissions) {
    // Fixes the mode expected of dir, which lists none: 0777 without 022 is 0755.
    const testing::ScopedUmask umask(022);
    const struct {
        const char *name;
        std::function<void(const fs::path &)> meddle;
        // The count hold must return. A planted folder counts once together with its contents, so
        // extra/inner.sh gives 1, not 2.
        std::int64_t otherwise;
    } cases[] = {
        {"nothing", [](const fs::path &) {}, 0},
        {"files planted beside and inside the entries",
         [](const fs::path &staging) {
             put(staging / ".profile", "echo owned");
             put(staging / "dir/planted.txt", "planted");
         },
         2},
        {"a planted folder with a file in it",
         [](const fs::path &staging) { put(staging / "extra/inner.sh", "echo owned"); }, 1},
        {"a file longer than listed", [](const fs::path &staging) { put(staging / "dir/a.txt", "a.txt!"); },
         1},
        {"a folder in place of a file",
         [](const fs::path &staging) {
             fs::remove(staging / "deep/b.txt");
             fs::create_directory(staging / "deep/b.txt");
         },
         1},
        {"a file with a second name",
         [](const fs::path &staging) { fs::create_hard_link(staging / "dir/a.txt", staging.parent_path() / "second"); },
         1},
        {"a link the tool made", [](const fs::path &staging) { fs::create_symlink("dir/a.txt", staging / "link"); }, 1},
        {"the empty file of a link the tool could not make",
         [](const fs::path &staging) { put(staging / "link", ""); }, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const fs::path staging = scratch / "staging";
        put(staging / ".kestro-staging-marker", "");
        put(staging / "dir/a.txt", "a.tx");
        put(staging / "deep/b.txt", "b!");
        ::chmod((staging / "dir/a.txt").c_str(), 06777);
        ::chmod((staging / "dir").c_str(), 01777);
        c.meddle(staging);

        EXPECT_EQ(ListedStaging(listed).hold(staging, ".kestro-staging-marker"), c.otherwise);
        // Checks only that nothing else is left, since some rows lose a listed file. The name
        // "link" is not accepted even where the count is 0.
        for (const auto &item : fs::recursive_directory_iterator(staging)) {
            const auto name = fs::relative(item.path(), staging).string();
            EXPECT_TRUE(name == ".kestro-staging-marker" || name == "dir" || name == "dir/a.txt" || name == "deep" ||
                        name == "deep/b.txt")
                << name;
        }
        struct stat status {};
        // Rows that spoil dir/a.txt may leave no such file, so its mode is checked only if it
        // exists. The listed 0640 must replace the 06777 set above.
        if (::stat((staging / "dir/a.txt").c_str(), &status) == 0) {
            EXPECT_EQ(status.st_mode & 07777, 0640U);
        }
        ASSERT_EQ(::stat((staging / "dir").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0755U);
    }
}

} // namespace
} // namespace kestro
