#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KestroSupport/UniqueFd.h"
#include "KestroTesting/ScratchFolder.h"
#include "Safety/LinkResolution.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using linkresolution::Components;
using testing::ScratchFolder;

// A folder laid out as the extraction left it, opened as the resolution's root.
struct LinkTree {
    ScratchFolder scratch;
    fs::path root = scratch / "root";
    UniqueFd folder;

    LinkTree() {
        fs::create_directories(root / "sub/deep");
        testing::writeFile(root / "file", "x");
        fs::create_symlink(".", root / "here");          // the root itself
        fs::create_symlink("sub/deep", root / "deeper"); // stays inside
        fs::create_symlink("/etc", root / "absolute");   // leads out at once
        fs::create_symlink("loop2", root / "loop1");     // never resolves
        fs::create_symlink("loop1", root / "loop2");
        fs::create_symlink("..", root / "sub/parent"); // the root, from sub
        folder = UniqueFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
};

TEST(LinkResolutionTests, TargetsAreFollowedThroughTheLinksThatStandInTheTree) {
    const LinkTree tree;
    const struct {
        Components link;
        std::string target;
        bool inside;
    } cases[] = {
        {{"b"}, "here/..", false},             // "a -> ." then "b -> a/..": the root's parent
        {{"b"}, "here/here/here/../x", false}, // longer chains reach just as far
        {{"sub", "b"}, "parent/..", false},    // a link in a folder climbing through another one
        {{"sub", "b"}, "parent/sub", true},
        {{"b"}, "deeper/../x", true}, // sub/deep/.. is sub
        {{"b"}, "absolute/x", false},
        {{"b"}, "loop1/x", false},
        {{"b"}, "ghost/../x", true}, // a name that is not there is a plain folder
        {{"b"}, "file/../x", true},
        {{"sub", "deep", "b"}, "../../x", true}, // plain text, no link on the way
        {{"b"}, "../x", false},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(linkresolution::staysInside(tree.folder.get(), testCase.link, testCase.target), testCase.inside)
            << testCase.target;
    }
}

TEST(LinkResolutionTests, LinksAreJudgedAgainOnTheFinishedTreeWhateverTheirOrder) {
    const LinkTree tree;
    // Created before "a" existed, "b" looked inside; "a -> ." came later and turned it into the root's parent.
    fs::create_symlink("a/..", tree.root / "b");
    fs::create_symlink(".", tree.root / "a");
    fs::create_symlink("a", tree.root / "c");
    testing::writeFile(tree.root / "d", "no longer a link");

    const auto removed = linkresolution::removeEscapingLinks(tree.folder.get(), {{"b"}, {"a"}, {"c"}, {"d"}, {"gone"}});

    EXPECT_EQ(removed, (std::vector<Components>{{"b"}}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.root / "b")));
    EXPECT_TRUE(fs::is_symlink(tree.root / "a"));
    EXPECT_TRUE(fs::is_symlink(tree.root / "c"));
    EXPECT_TRUE(fs::is_regular_file(tree.root / "d"));
}

} // namespace
} // namespace kestro
