#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "KestroTesting/ScratchFolder.h"
#include "Safety/StagingTree.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using Components = StagingTree::Components;

std::string contents(const fs::path &path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

std::span<const std::byte> textBytes(const std::string &text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

void writeFile(StagingTree &tree, const Components &components, const std::string &text, std::uint16_t mode = 0644) {
    auto file = tree.createFile(components, mode);
    file.write(textBytes(text));
    file.commit(std::nullopt);
}

// A staging folder with a sibling that stands for everything outside it.
struct TreeFixture {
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
    EXPECT_FALSE(fs::exists(fs::symlink_status(fixture.staging / "up")));

    // Links already standing in staging (one climbing out, one to another folder of the user) are never entered.
    fs::create_directory_symlink("..", fixture.staging / "up");
    fs::create_directory_symlink(fixture.outside, fixture.staging / "ssh");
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
    EXPECT_TRUE(fs::is_empty(fixture.outside));
    EXPECT_FALSE(fs::exists(fixture.scratch / "authorized_keys"));
    EXPECT_FALSE(fs::exists(fixture.scratch / "made"));
}

TEST(StagingTreeTests, RefusesAnythingButPlainNamesAndOverDeepPaths) {
    TreeFixture fixture;
    StagingTree tree(fixture.staging);
    const Components tooDeep(65, "d");
    const std::vector<Components> refused{
        {}, {""}, {"."}, {".."}, {"a", ".."}, {"/etc"}, {"a/../../b"}, {std::string("a\0b", 3)}, tooDeep,
    };
    for (const auto &components : refused) {
        EXPECT_THROW(writeFile(tree, components, "x"), std::system_error) << components.size();
        EXPECT_THROW(tree.createFolder(components), std::system_error) << components.size();
    }
    EXPECT_TRUE(fs::is_empty(fixture.staging));
    EXPECT_TRUE(fs::is_empty(fixture.outside));
}

TEST(StagingTreeTests, AFileOnlyTakesItsNameWhenComplete) {
    TreeFixture fixture;
    StagingTree tree(fixture.staging);
    writeFile(tree, {"dir", "file.txt"}, "complete old contents");

    {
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

// What another writer (the archive worker) kept gets its name from this tree; nothing else is renamed into an
// entry's place, and a leftover of an ended writer is swept away.
TEST(StagingTreeTests, AdoptsOnlyAKeptRegularFileUnderATemporaryName) {
    TreeFixture fixture;
    StagingTree engine(fixture.staging);
    StagingTree worker(fixture.staging, engine.temporaryPrefix() + "worker-");
    auto kept = worker.createFile({"dir", "file.txt"}, 0644);
    kept.write(textBytes("kept"));
    kept.keep(std::nullopt);
    const std::string temporaryName = kept.temporaryName();

    fs::create_symlink(fixture.outside, fixture.staging / "dir" / (temporaryName + "-link"));
    std::ofstream(fixture.staging / "dir" / "plain-name") << "not kept";
    for (const std::string &refused : {temporaryName + "-link", std::string("plain-name"), temporaryName + "-none"}) {
        SCOPED_TRACE(refused);
        EXPECT_THROW(engine.adoptFile({"dir", "taken.txt"}, refused), std::system_error);
        EXPECT_FALSE(fs::exists(fs::symlink_status(fixture.staging / "dir" / "taken.txt")));
    }

    engine.adoptFile({"dir", "file.txt"}, temporaryName);
    EXPECT_EQ(contents(fixture.staging / "dir" / "file.txt"), "kept");

    auto abandoned = worker.createFile({"dir", "sub", "late.txt"}, 0644);
    abandoned.keep(std::nullopt);
    auto ownFile = engine.createFile({"dir", "sub", "own.txt"}, 0644);
    engine.removeTemporaryFiles(worker.temporaryPrefix());
    EXPECT_EQ(std::distance(fs::directory_iterator(fixture.staging / "dir" / "sub"), {}), 1) << "the engine's own kept";
    EXPECT_TRUE(fs::exists(fs::symlink_status(fixture.staging / "dir" / (temporaryName + "-link"))));
}

TEST(StagingTreeTests, StoredModesGainOwnerWriteAndRespectTheUmask) {
    TreeFixture fixture;
    StagingTree tree(fixture.staging);
    const mode_t previous = ::umask(027);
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
    testing::writeFile(fixture.staging / "planted-file", "not extracted");

    EXPECT_TRUE(tree.copyWrittenFile({"dir", "original"}, {"copy"}));
    EXPECT_FALSE(tree.copyWrittenFile({"planted-link"}, {"leak"}));
    EXPECT_FALSE(tree.copyWrittenFile({"planted-file"}, {"other"}));

    EXPECT_EQ(contents(fixture.staging / "copy"), "ours");
    EXPECT_FALSE(fs::is_symlink(fixture.staging / "copy"));
    EXPECT_FALSE(fs::exists(fixture.staging / "leak"));
    EXPECT_FALSE(fs::exists(fixture.staging / "other"));
}

} // namespace
} // namespace kestro
