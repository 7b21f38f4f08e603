/*
 * Exercises StagingTree on real folders: making files, links and folders from lists of path
 * components, committing or abandoning a file, adopting what another tree kept, and removing what
 * was never recorded. Each test builds a TreeFixture, opens one or two trees on its staging
 * folder, and judges the outcome from the disk or from the exception thrown. Where two trees meet,
 * the worker writes and keeps a file under a temporary name, and the engine then adopts it under
 * its final one. The umask belongs to the whole process, so the tests that depend on it set it
 * first and put the previous one back at the end.
 */
#include <sys/stat.h>

#include <cstddef>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "KestroTesting/ScratchFolder.h"
#include "Safety/StagedItems.h"
#include "Safety/StagingTree.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using Components = StagingTree::Components;

// A file that cannot be opened reads as an empty string, so a match with a non-empty text also
// shows that the file is there.
std::string contents(const fs::path &path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

// The span borrows the string's memory. A temporary made from a literal lives to the end of the
// full expression, which covers the call the span is passed to, but the span must not be stored.
std::span<const std::byte> textBytes(const std::string &text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// The commit is what gives the file its name; without it the text would be dropped with the file
// object. Exceptions from each step pass through, which the refusal tests rely on.
void writeFile(StagingTree &tree, const Components &components, const std::string &text, std::uint16_t mode = 0644) {
    auto file = tree.createFile(components, mode);
    file.write(textBytes(text));
    file.commit(std::nullopt);
}

// A staging folder with a sibling that stands for everything outside it.
struct TreeFixture {
    // Must stay the first member: the two paths below are initialised from it, in order of
    // declaration.
    ScratchFolder scratch;
    fs::path staging = scratch / "staging";
    fs::path outside = scratch / "outside";
    TreeFixture() {
        fs::create_directory(staging);
        fs::create_directory(outside);
    }
};

TEST(StagingTreeTests, LinkChainsCannotCarryAnyWriteOutsideStaging) {
    TreeFixture fixture;
    StagingTree tree(fixture.staging);

    // "s -> ." then "s/up -> ..": the second link would sit behind the first one and is refused.
    tree.createSymlink({"s"}, ".");
    EXPECT_THROW(tree.createSymlink({"s", "up"}, ".."), std::system_error);
    // Since s points at staging itself, a link made through it would have landed here.
    // symlink_status looks at the link and not at its target, so even a dangling link would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fixture.staging / "up")));

    // Links already standing in staging (one climbing out, one to another folder of the user) are never entered.
    fs::create_directory_symlink("..", fixture.staging / "up");
    fs::create_directory_symlink(fixture.outside, fixture.staging / "ssh");
    // The three parents lead to the scratch folder, to outside, and through two links in a row to
    // the scratch folder again. Each is tried with a file, a folder and a link.
    for (const Components &parent : {Components{"up"}, Components{"ssh"}, Components{"s", "up"}}) {
        Components file = parent;
        file.push_back("authorized_keys");
        EXPECT_THROW(writeFile(tree, file, "key"), std::system_error);
        Components folder = parent;
        folder.push_back("made");
        EXPECT_THROW(tree.createFolder(folder), std::system_error);
        Components link = parent;
        link.push_back("link");
        EXPECT_THROW(tree.createSymlink(link, "x"), std::system_error);
    }
    // Whatever got through ssh would lie in outside; whatever got through up would lie beside
    // staging, in the scratch folder.
    EXPECT_TRUE(fs::is_empty(fixture.outside));
    EXPECT_FALSE(fs::exists(fixture.scratch / "authorized_keys"));
    EXPECT_FALSE(fs::exists(fixture.scratch / "made"));
}

TEST(StagingTreeTests, RefusesAnythingButPlainNamesAndOverDeepPaths) {
    TreeFixture fixture;
    StagingTree tree(fixture.staging);
    // Each of the 65 names is harmless by itself, so only the depth can be the reason for the
    // refusal.
    const Components tooDeep(65, "d");
    // The explicit length 3 keeps the null byte inside the name; built from the bare literal, the
    // string would end after "a" and be a valid name.
    const std::vector<Components> refused{
        {}, {""}, {"."}, {".."}, {"a", ".."}, {"/etc"}, {"a/../../b"}, {std::string("a\0b", 3)}, tooDeep,
    };
    for (const auto &components : refused) {
        EXPECT_THROW(writeFile(tree, components, "x"), std::system_error) << components.size();
        EXPECT_THROW(tree.createFolder(components), std::system_error) << components.size();
    }
    // The list {"a", ".."} begins with a valid name, so this also shows that no folder "a" is left
    // behind by a path refused further on.
    EXPECT_TRUE(fs::is_empty(fixture.staging));
    EXPECT_TRUE(fs::is_empty(fixture.outside));
}

TEST(StagingTreeTests, AFileOnlyTakesItsNameWhenComplete) {
    TreeFixture fixture;
    StagingTree tree(fixture.staging);
    // Nothing has created dir beforehand: making a file also makes its parent folder.
    writeFile(tree, {"dir", "file.txt"}, "complete old contents");

    {
        // The block destroys the file without a commit. Until then the new bytes must stay out of
        // sight, and afterwards the temporary must be gone and the old contents untouched.
        auto interrupted = tree.createFile({"dir", "file.txt"}, 0644);
        interrupted.write(textBytes("trunc"));
        EXPECT_EQ(contents(fixture.staging / "dir" / "file.txt"), "complete old contents");
    }
    EXPECT_EQ(contents(fixture.staging / "dir" / "file.txt"), "complete old contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(fixture.staging / "dir"), {}), 1) << "no temporary left behind";

    {
        auto interrupted = tree.createFile({"fresh.txt"}, 0644);
        interrupted.write(textBytes("part"));
    }
    EXPECT_FALSE(fs::exists(fixture.staging / "fresh.txt"));

    writeFile(tree, {"dir", "file.txt"}, "new");
    EXPECT_EQ(contents(fixture.staging / "dir" / "file.txt"), "new");
}

// A hole that reaches past the largest offset a file may have makes a file too big for the file system, which is
// what the seek's refusal is told as.
TEST(StagingTreeTests, AHolePastTheLargestOffsetIsAFileTooBig) {
    TreeFixture fixture;
    StagingTree tree(fixture.staging);
    auto file = tree.createFile({"huge"}, 0644);
    // This byte moves the position to 1, so a hole of 2^63 - 1 bytes would end at 2^63, one more
    // than a signed 64-bit offset can hold.
    file.write(textBytes("x"));
    try {
        file.skipHole(std::numeric_limits<std::int64_t>::max());
        ADD_FAILURE() << "the hole was taken";
    } catch (const std::system_error &error) {
        // Equality of error codes compares the category as well as the number, so EFBIG has to
        // arrive in the generic category.
        EXPECT_EQ(error.code(), std::error_code(EFBIG, std::generic_category()));
    }
}

// What another writer (the archive worker) kept gets its name from this tree; nothing else is renamed into an
// entry's place, and a leftover of an ended writer is swept away.
TEST(StagingTreeTests, AdoptsOnlyAKeptRegularFileUnderATemporaryName) {
    TreeFixture fixture;
    StagingTree engine(fixture.staging);
    // The worker's prefix extends the engine's. A sweep by the longer prefix can therefore pick
    // out the worker's leftovers and pass over the engine's own temporaries.
    StagingTree worker(fixture.staging, engine.temporaryPrefix() + "worker-");
    auto kept = worker.createFile({"dir", "file.txt"}, 0644);
    kept.write(textBytes("kept"));
    kept.keep();
    const std::string temporaryName = kept.temporaryName();

    fs::create_symlink(fixture.outside, fixture.staging / "dir" / (temporaryName + "-link"));
    std::ofstream(fixture.staging / "dir" / "plain-name") << "not kept";
    // The names stand for a link leading outside, a regular file without a temporary name, and a
    // name with nothing behind it.
    for (const std::string &refused : {temporaryName + "-link", std::string("plain-name"), temporaryName + "-none"}) {
        SCOPED_TRACE(refused);
        // The braces hold the size the engine was told, 4 for "kept", then the entry's mode and
        // its date, here none.
        EXPECT_THROW(engine.adoptFile({"dir", "taken.txt"}, refused, {4, 0644, std::nullopt}), std::system_error);
        EXPECT_FALSE(fs::exists(fs::symlink_status(fixture.staging / "dir" / "taken.txt")));
    }

    engine.adoptFile({"dir", "file.txt"}, temporaryName, {4, 0644, std::nullopt});
    EXPECT_EQ(contents(fixture.staging / "dir" / "file.txt"), "kept");

    auto abandoned = worker.createFile({"dir", "sub", "late.txt"}, 0644);
    abandoned.keep();
    // Two unfinished files now stand in sub: the worker's, kept but never adopted, and this
    // uncommitted one of the engine. The sweep must take the first and leave the second, hence the
    // count of 1.
    auto ownFile = engine.createFile({"dir", "sub", "own.txt"}, 0644);
    engine.removeTemporaryFiles(worker.temporaryPrefix());
    EXPECT_EQ(std::distance(fs::directory_iterator(fixture.staging / "dir" / "sub"), {}), 1) << "the engine's own kept";
    EXPECT_TRUE(fs::exists(fs::symlink_status(fixture.staging / "dir" / (temporaryName + "-link"))));
}

// A kept file says nothing of what it becomes: it must be as long as the engine was told, and it gets the
// permissions the engine itself gives the entry's mode and the entry's date, whatever the writer left on it.
TEST(StagingTreeTests, AnAdoptedFileTakesItsSizeFromTheEngineAndItsModeAndDateFromTheEntry) {
    const mode_t previous = ::umask(022);
    const auto date = std::chrono::system_clock::time_point(std::chrono::seconds(1275393600));
    // With the umask at 022, an entry mode of 04755 ends as 0755 because the set-id bit is
    // dropped, and an entry mode of 0 ends as 0644. The bits in left never show in the result.
    const struct {
        const char *name;
        mode_t left;
        std::int64_t told;
        std::uint16_t entryMode;
        mode_t expected; // 0: refused
        bool namedOutsideToo = false;
    } cases[] = {
        {"set-id left by the writer", 06777, 4, 0755, 0755},
        {"sticky and open to all", 01777, 4, 0640, 0640},
        {"set-id in the entry", 0600, 4, 04755, 0755},
        {"no mode in the entry", 0, 4, 0, 0644},
        {"longer than told", 0644, 3, 0644, 0},
        {"shorter than told", 0644, 5, 0644, 0},
        {"a second name outside", 0600, 4, 0644, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TreeFixture fixture;
        StagingTree engine(fixture.staging);
        StagingTree worker(fixture.staging, engine.temporaryPrefix() + "worker-");
        auto kept = worker.createFile({"file.txt"}, 0644);
        kept.write(textBytes("kept"));
        kept.keep();
        const fs::path left = fixture.staging / kept.temporaryName();
        ::chmod(left.c_str(), c.left);
        const fs::path outsideName = fixture.outside / "private.txt";
        if (c.namedOutsideToo) {
            fs::create_hard_link(left, outsideName);
        }
        if (c.expected == 0) {
            EXPECT_THROW(engine.adoptFile({"file.txt"}, kept.temporaryName(), {c.told, c.entryMode, date}),
                         std::system_error);
            // A refused file is removed as well, so staging holds neither the temporary nor the
            // final name.
            EXPECT_TRUE(fs::is_empty(fixture.staging));
            struct stat status {};
            // Mode and date belong to the inode, so setting them before the refusal would show
            // through the outside name too. It must still have the 0600 from the chmod above and
            // not the entry's date.
            if (c.namedOutsideToo && ::stat(outsideName.c_str(), &status) == 0) {
                EXPECT_EQ(status.st_mode & 07777, 0600U);
                EXPECT_NE(status.st_mtim.tv_sec, 1275393600);
            }
            continue;
        }
        engine.adoptFile({"file.txt"}, kept.temporaryName(), {c.told, c.entryMode, date});
        struct stat status {};
        ASSERT_EQ(::lstat((fixture.staging / "file.txt").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.expected);
        EXPECT_EQ(status.st_mtim.tv_sec, 1275393600);
    }
    ::umask(previous);
}

// Once the writers have ended, only what the engine made or adopted stands in the staging folder, as it was then;
// everything else is removed and counted.
TEST(StagingTreeTests, WhatTheEngineDidNotPlaceIsRemoved) {
    const struct {
        const char *name;
        std::function<void(const fs::path &)> meddle;
        std::int64_t removed;
    } cases[] = {
        {"nothing", [](const fs::path &) {}, 0},
        {"files planted beside the entries",
         [](const fs::path &staging) {
             testing::writeFile(staging / ".profile", "echo owned");
             testing::writeFile(staging / "dir" / "planted.txt", "planted");
         },
         2},
        {"a planted folder with a file in it",
         [](const fs::path &staging) {
             // The folder counts once together with its contents, so the expected number is 1 and
             // not 2.
             fs::create_directory(staging / "dir" / "more");
             testing::writeFile(staging / "dir" / "more" / "planted.txt", "planted");
         },
         1},
        {"an entry replaced by a folder",
         [](const fs::path &staging) {
             // The path stays a recorded one, but a folder now stands where a file was adopted, so
             // a matching name alone does not save it.
             fs::remove(staging / "dir" / "adopted.txt");
             fs::create_directory(staging / "dir" / "adopted.txt");
         },
         1},
        {"an entry grown", [](const fs::path &staging) { std::ofstream(staging / "own.txt", std::ios::app) << "!"; },
         1},
        {"an entry made set-id", [](const fs::path &staging) { ::chmod((staging / "own.txt").c_str(), 04644); }, 1},
        {"an entry given a second name",
         [](const fs::path &staging) { fs::create_hard_link(staging / "own.txt", staging.parent_path() / "second"); },
         1},
        {"a folder made sticky", [](const fs::path &staging) { ::chmod((staging / "dir").c_str(), 01777); }, 1},
        {"a link in place of an entry",
         [](const fs::path &staging) {
             fs::remove(staging / "own.txt");
             fs::create_symlink("/etc/passwd", staging / "own.txt");
         },
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TreeFixture fixture;
        // The marker is written without the engine and so is not recorded. It survives because
        // removeUnrecorded is given its name, and it is not counted either: the first case expects
        // 0.
        testing::writeFile(fixture.staging / ".kestro-staging-marker", "");
        // Declared before the tree that receives its address, so that it outlives the tree.
        StagedItems placed;
        StagingTree engine(fixture.staging, std::nullopt, &placed);
        StagingTree worker(fixture.staging, engine.temporaryPrefix() + "worker-");
        writeFile(engine, {"own.txt"}, "own");
        engine.createSymlink({"link"}, "own.txt");
        auto kept = worker.createFile({"dir", "adopted.txt"}, 0644);
        kept.write(textBytes("kept"));
        kept.keep();
        engine.adoptFile({"dir", "adopted.txt"}, kept.temporaryName(), {4, 0644, std::nullopt});
        // The worker's tree was given no StagedItems, so a folder it makes is recorded only once
        // the engine adopts it.
        worker.createFolder({"dir", "empty"});
        engine.adoptFolder({"dir", "empty"});

        c.meddle(fixture.staging);
        EXPECT_EQ(placed.removeUnrecorded(fixture.staging, ".kestro-staging-marker"), c.removed);
        // Entries may be absent here, since a case can cost one of them its place; the loop only
        // rules out foreign names.
        for (const auto &item : fs::recursive_directory_iterator(fixture.staging)) {
            const auto name = fs::relative(item.path(), fixture.staging).string();
            EXPECT_TRUE(name == ".kestro-staging-marker" || name == "own.txt" || name == "link" || name == "dir" ||
                        name == "dir/adopted.txt" || name == "dir/empty")
                << name;
        }
        EXPECT_TRUE(fs::exists(fixture.staging / ".kestro-staging-marker"));
    }
}

TEST(StagingTreeTests, StoredModesGainOwnerWriteAndRespectTheUmask) {
    TreeFixture fixture;
    StagingTree tree(fixture.staging);
    const mode_t previous = ::umask(027);
    // 0444 gains owner write and becomes 0644, and the umask 027 then leaves 0640. 04777 loses its
    // set-id bit and is masked to 0750.
    const struct {
        std::uint16_t stored;
        mode_t expected;
    } cases[] = {{0444, 0640}, {0755, 0750}, {04777, 0750}, {0, 0640}};
    for (const auto &c : cases) {
        const std::string name = "mode-" + std::to_string(c.stored);
        writeFile(tree, {name}, "x", c.stored);
        struct stat status {};
        ::lstat((fixture.staging / name).c_str(), &status);
        EXPECT_EQ(status.st_mode & 07777, c.expected) << std::oct << c.stored;
    }
    ::umask(previous);
}

TEST(StagingTreeTests, HardLinksOnlyCopyWhatThisExtractionWrote) {
    TreeFixture fixture;
    StagingTree tree(fixture.staging);
    writeFile(tree, {"dir", "original"}, "ours");
    testing::writeFile(fixture.outside / "secret", "theirs");
    fs::create_symlink(fixture.outside / "secret", fixture.staging / "planted-link");
    // A regular file inside staging, yet not written through the tree: its location alone must not
    // make it a valid source.
    testing::writeFile(fixture.staging / "planted-file", "not extracted");

    EXPECT_TRUE(tree.copyWrittenFile({"dir", "original"}, {"copy"}));
    // A source the tree did not write is answered with false and not with an exception, and no
    // target may appear for it.
    EXPECT_FALSE(tree.copyWrittenFile({"planted-link"}, {"leak"}));
    EXPECT_FALSE(tree.copyWrittenFile({"planted-file"}, {"other"}));

    EXPECT_EQ(contents(fixture.staging / "copy"), "ours");
    EXPECT_FALSE(fs::is_symlink(fixture.staging / "copy"));
    EXPECT_FALSE(fs::exists(fixture.staging / "leak"));
    EXPECT_FALSE(fs::exists(fixture.staging / "other"));
}

} // namespace
} // namespace kestro
