/*
 * Tests EntryTree, which turns the flat entry list of an archive into folders that can be browsed.
 * The constructor makes a node for each folder a path passes through, adds file sizes and counts
 * up to the root, settles entries that share a path, and sorts the nodes of each folder. The tests
 * build a tree from EntryMakers entries and read it back by folder path, with the empty string for
 * the root. They also cover nodes that outlive their tree and sizes at the limits of 64 bits.
 */
#include "KestroCore/EntryTree.h"

#include <gtest/gtest.h>

#include <limits>

#include "EntryMakers.h"

namespace kestro {
namespace {

using Strings = std::vector<std::string>;

using testing::file;
using testing::folder;

// The names stay in the order the tree gives them, so comparing the list also checks the sorting.
Strings namesIn(const EntryTree &tree, std::string_view folderPath) {
    Strings names;
    for (const auto &node : tree.nodes(folderPath)) {
        names.emplace_back(node.name());
    }
    return names;
}

// The result refers into the tree's own storage, so the tree must outlive it; a copy is needed to
// keep a node longer. A missing name throws, which fails the test instead of reading past the end.
const EntryTree::Node &nodeNamed(const EntryTree &tree, std::string_view folderPath, std::string_view name) {
    const auto &nodes = tree.nodes(folderPath);
    const auto found = std::ranges::find(nodes, name, &EntryTree::Node::name);
    if (found == nodes.end()) {
        throw std::runtime_error("no node " + std::string(name));
    }
    return *found;
}

TEST(EntryTree, EmptyListingHasOnlyTheRoot) {
    const EntryTree tree({});
    EXPECT_TRUE(tree.rootNodes().empty());
    EXPECT_EQ(tree.totalSize(), 0);
    EXPECT_EQ(tree.fileCount(), 0);
    // The root counts as a folder even when the archive is empty.
    EXPECT_TRUE(tree.contains(""));
    EXPECT_FALSE(tree.contains("a"));
    EXPECT_TRUE(tree.topLevelDirectories().empty());
}

TEST(EntryTree, CreatesFoldersTheArchiveNeverStoredAndSumsUpThem) {
    const EntryTree tree({file(0, "a/b/c.txt", 10, 4), file(1, "a/d.txt", 5, 2), file(2, "top.txt", 1, 1)});
    EXPECT_EQ(namesIn(tree, ""), (Strings{"a", "top.txt"}));
    EXPECT_EQ(namesIn(tree, "a"), (Strings{"b", "d.txt"}));
    EXPECT_EQ(namesIn(tree, "a/b"), (Strings{"c.txt"}));

    const auto &a = nodeNamed(tree, "", "a");
    EXPECT_TRUE(a.isDirectory);
    // No entry names the folder a itself, so its node has none and was made up from the paths of
    // the files below it.
    EXPECT_FALSE(a.entry());
    // Both files below a count, including the one deeper in a/b: 10 + 5 = 15 in size and 4 + 2 = 6
    // packed, and 6 of 15 is 40 percent.
    EXPECT_EQ(a.totalSize, 15);
    EXPECT_EQ(a.fileCount, 2);
    EXPECT_EQ(a.totalCompressedSize, 6);
    EXPECT_EQ(a.compressionPercent(), 40);
    const auto &b = nodeNamed(tree, "a", "b");
    EXPECT_EQ(b.path(), "a/b");
    EXPECT_EQ(b.totalSize, 10);
    EXPECT_EQ(b.fileCount, 1);

    EXPECT_EQ(tree.totalSize(), 16);
    EXPECT_EQ(tree.fileCount(), 3);
    EXPECT_EQ(tree.topLevelDirectories(), Strings{"a"});
    EXPECT_EQ(tree.topLevelFileCount(), 1);
    EXPECT_TRUE(tree.contains("a/b"));
    // contains answers for folders, not for files, even when the file is in the archive.
    EXPECT_FALSE(tree.contains("a/b/c.txt"));
}

TEST(EntryTree, AFolderEntryAttachesToItsNodeWhateverTheOrderAndTheFirstOneWins) {
    const EntryTree folderLast({file(0, "a/x", 3), folder(1, "a/")});
    const EntryTree folderFirst({folder(1, "a/"), file(0, "a/x", 3)});
    // The entries are the same and just their order differs, so equal nodes prove that a folder
    // entry may come before or after its contents.
    EXPECT_EQ(folderLast.rootNodes(), folderFirst.rootNodes());
    const auto &a = folderLast.rootNodes().front();
    ASSERT_TRUE(a.entry());
    EXPECT_EQ(a.entry()->index, 1);
    EXPECT_EQ(a.totalSize, 3);
    EXPECT_EQ(a.fileCount, 1);

    // Both a and a/ tidy to the same path, so the second entry must not replace the first.
    const EntryTree twice({folder(0, "a"), folder(1, "a/"), file(2, "a/x", 3)});
    EXPECT_EQ(twice.rootNodes().front().entry()->index, 0);
}

TEST(EntryTree, DuplicateFilesShowTheLaterOneButCountBoth) {
    const EntryTree tree({file(0, "d/f", 10), file(1, "d/f", 20)});
    ASSERT_EQ(tree.nodes("d").size(), 1u);
    // The node shows the later entry with its size of 20, but the totals describe what the archive
    // holds: 10 + 20 = 30 bytes in two files. A folder's total can therefore exceed the sum of the
    // nodes listed in it.
    EXPECT_EQ(tree.nodes("d").front().entry()->index, 1);
    EXPECT_EQ(tree.nodes("d").front().totalSize, 20);
    EXPECT_EQ(tree.totalSize(), 30);
    EXPECT_EQ(tree.fileCount(), 2);
    EXPECT_EQ(tree.rootNodes().front().totalSize, 30);
    EXPECT_EQ(tree.rootNodes().front().fileCount, 2);
}

TEST(EntryTree, AFileAndAFolderOfTheSameNameKeepTheFileNodeAndTheChildren) {
    // Both orders are tried because the file may arrive before or after the folder implied by a/b.
    // The file takes the single node at the root, while b can still be reached by asking for the
    // path a.
    for (const auto &entries :
         {std::vector{file(0, "a", 1), file(1, "a/b", 2)}, std::vector{file(1, "a/b", 2), file(0, "a", 1)}}) {
        const EntryTree tree(entries);
        ASSERT_EQ(tree.rootNodes().size(), 1u);
        EXPECT_FALSE(tree.rootNodes().front().isDirectory);
        EXPECT_EQ(namesIn(tree, "a"), Strings{"b"});
    }
}

TEST(EntryTree, APathPlacedTwiceMakesOneNodeInTheFirstPlace) {
    struct Case {
        const char *what;
        std::vector<ArchiveEntry> entries;
        // The root's names in order, and the winning node of "a": its entry (none: -1) and kind.
        Strings names;
        std::int64_t entryOfA;
        bool aIsDirectory;
    };
    // A file beats a folder of either sort, a later file beats an earlier one, and among folder
    // entries the first stays. The winner takes the place where its path first appeared, so a
    // stays ahead of A although both are replaced later. In the last row b ends up as a file, so
    // it sorts after a, and c is the one folder left in front.
    const std::vector<Case> cases{
        {"the later file wins", {file(0, "a", 1), file(1, "b", 1), file(2, "a", 2)}, {"a", "b"}, 2, false},
        {"a file beats a later folder entry", {file(0, "a", 1), folder(1, "a")}, {"a"}, 0, false},
        {"a file beats an earlier folder entry", {folder(0, "a"), file(1, "a", 1)}, {"a"}, 1, false},
        {"a file beats a made-up folder", {file(0, "a/x", 1), file(1, "a", 1)}, {"a"}, 1, false},
        {"the first folder entry wins", {folder(0, "a"), file(1, "a/x", 1), folder(2, "a")}, {"a"}, 0, true},
        {"names that collate alike keep their places",
         {file(0, "a", 1), file(1, "A", 1), file(2, "a", 2), file(3, "A", 3)},
         {"a", "A"},
         2,
         false},
        {"the folder stays first",
         {file(0, "a", 1), folder(1, "b"), file(2, "b", 1), folder(3, "c")},
         {"c", "a", "b"},
         0,
         false},
    };
    for (const auto &[what, entries, names, entryOfA, aIsDirectory] : cases) {
        const EntryTree tree(entries);
        EXPECT_EQ(namesIn(tree, ""), names) << what;
        const auto &a = nodeNamed(tree, "", "a");
        EXPECT_EQ(a.entry() ? a.entry()->index : -1, entryOfA) << what;
        EXPECT_EQ(a.isDirectory, aIsDirectory) << what;
    }
}

TEST(EntryTree, NodesKeptAfterTheTreeIsGoneStillReadTheirPathAndEntry) {
    // Declared outside the block so that the copies outlive the tree. They must keep alive
    // whatever their path and entry read from; the long file name makes it likelier that its
    // characters sit in separately allocated memory.
    std::vector<EntryTree::Node> kept;
    {
        const EntryTree tree({file(0, "made/up/leaf-with-a-long-name.txt", 3), folder(1, "stored")});
        kept.push_back(nodeNamed(tree, "", "made"));
        kept.push_back(nodeNamed(tree, "made/up", "leaf-with-a-long-name.txt"));
        kept.push_back(nodeNamed(tree, "", "stored"));
        // entryNode builds the node from an entry instead of finding it in a folder, yet its name
        // and nameRank must agree with the listed node, as the checks at the end confirm.
        kept.push_back(tree.entryNode(0));
    }
    EXPECT_EQ(kept[0].path(), "made");
    EXPECT_EQ(kept[0].entry(), nullptr);
    EXPECT_EQ(kept[1].path(), "made/up/leaf-with-a-long-name.txt");
    EXPECT_EQ(kept[1].name(), "leaf-with-a-long-name.txt");
    EXPECT_EQ(kept[1].entry()->size, 3);
    EXPECT_EQ(kept[2].entry()->index, 1);
    EXPECT_EQ(kept[3].name(), "leaf-with-a-long-name.txt");
    EXPECT_EQ(kept[3].fileCount, 1);
    EXPECT_EQ(kept[3].nameRank, kept[1].nameRank);
}

TEST(EntryTree, EncryptionIsCountedForEveryEntryButOnlyFilesHaveSizes) {
    auto nameless = file(0, "", 50);
    nameless.isEncrypted = true;
    auto lockedFolder = folder(1, "locked/");
    lockedFolder.isEncrypted = true;
    auto lockedFile = file(2, "locked/f", 7);
    lockedFile.isEncrypted = true;
    // The paths of nameless and of / both tidy to nothing, so they get no node and their 50 and 9
    // bytes are left out, giving a total of 7 from one file. The encrypted count still includes
    // nameless along with the locked folder and file, and entries() keeps all four.
    const EntryTree tree({nameless, lockedFolder, lockedFile, file(3, "/", 9)});
    EXPECT_EQ(tree.encryptedCount(), 3);
    EXPECT_EQ(tree.fileCount(), 1);
    EXPECT_EQ(tree.totalSize(), 7);
    EXPECT_EQ(namesIn(tree, ""), Strings{"locked"});
    EXPECT_EQ(tree.entries().size(), 4u);
}

TEST(EntryTree, PackedSizesOfAFolderNeedEveryFileBelowIt) {
    const EntryTree tree({file(0, "mixed/known", 10, 5), file(1, "mixed/unknown", 10), folder(2, "hollow/"),
                          folder(3, "hollow/inner/"), file(4, "unknown", 10)});
    const auto &mixed = nodeNamed(tree, "", "mixed");
    EXPECT_EQ(mixed.totalSize, 20);
    // One file of unknown packed size makes the folder's packed size unknown too; the 5 bytes that
    // are known would make it look better compressed than it is.
    EXPECT_FALSE(mixed.packedSize());
    EXPECT_FALSE(mixed.compressionPercent());
    const auto &hollow = nodeNamed(tree, "", "hollow");
    EXPECT_EQ(hollow.fileCount, 0);
    EXPECT_EQ(hollow.totalSize, 0);
    // A folder without files reports no packed size rather than 0, even though its total size is
    // 0.
    EXPECT_FALSE(hollow.packedSize());
    EXPECT_FALSE(nodeNamed(tree, "", "unknown").packedSize());
    EXPECT_EQ(nodeNamed(tree, "mixed", "known").compressionPercent(), 50);
}

TEST(EntryTree, SortsFoldersFirstThenNamesAsAFileManagerDoes) {
    // Digits compare as numbers, so file9 comes before file10, and case is ignored, so Beta
    // follows alpha. The folder y is never stored itself but sorts among the folders just like z.
    const EntryTree tree({file(0, "file10", 1), file(1, "Beta", 1), file(2, "file9", 1), file(3, "alpha", 1),
                          folder(4, "z/"), file(5, "a", 1), file(6, "y/inner", 1)});
    EXPECT_EQ(namesIn(tree, ""), (Strings{"y", "z", "a", "alpha", "Beta", "file9", "file10"}));
    EXPECT_EQ(tree.topLevelDirectories(), (Strings{"y", "z"}));
    EXPECT_EQ(tree.topLevelFileCount(), 5);
}

TEST(EntryTree, AnEmptyFolderIsANodeButHoldsNoChildren) {
    const EntryTree tree({folder(0, "e/")});
    EXPECT_EQ(namesIn(tree, ""), Strings{"e"});
    // contains is false because nothing lies below e, although e is listed at the root. Asking for
    // its nodes gives an empty list and not an error.
    EXPECT_FALSE(tree.contains("e"));
    EXPECT_TRUE(tree.nodes("e").empty());
}

TEST(EntryTree, ForgedSizesSaturateInsteadOfOverflowing) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // Adding max to max would overflow a signed integer, which is undefined, so sums stop at the
    // limit and the third file adds nothing more. The percentage must also be worked out without
    // overflowing, as max of max still has to give 100.
    const EntryTree huge({file(0, "d/a", max, max), file(1, "d/b", max, max), file(2, "d/c", 1, 1)});
    EXPECT_EQ(huge.totalSize(), max);
    EXPECT_EQ(huge.rootNodes().front().totalSize, max);
    EXPECT_EQ(huge.rootNodes().front().totalCompressedSize, max);
    EXPECT_EQ(huge.rootNodes().front().compressionPercent(), 100);

    // The same holds at the lower end: min plus -1 stays at min. These files have a negative size
    // and no packed size, so there is no percentage.
    const EntryTree negative({file(0, "d/a", min), file(1, "d/b", -1)});
    EXPECT_EQ(negative.totalSize(), min);
    EXPECT_FALSE(negative.rootNodes().front().compressionPercent());
}

} // namespace
} // namespace kestro
