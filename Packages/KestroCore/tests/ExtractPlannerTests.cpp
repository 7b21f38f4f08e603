/*
 * Pins how an extract request becomes a plan: where the files go, whether a single root folder is
 * folded into the destination, which entries are selected and how much data to expect. The tests
 * build small entry trees by hand and hand them to ExtractPlanner together with one shared archive
 * URL, then compare the fields of the returned plan. Base-name stripping and selection expansion
 * are also tested by themselves, because the plan's folder name and its selection show the same
 * behaviour.
 */
#include "KestroCore/ExtractPlanner.h"

#include <gtest/gtest.h>

#include "EntryMakers.h"

namespace kestro {
namespace {

using testing::file;
using testing::folder;

// The base name gives the "docs" folder that the named-folder test expects, and the parent gives
// "/home/u" for extracting in place.
const Url archive = Url::fileUrl("/home/u/docs.zip");

// Flattening is on unless a test turns it off, so a plan without a flattened root was refused by
// some other condition.
ExtractOptions options(ExtractDestination destination, bool flatten = true) {
    return ExtractOptions{.destination = std::move(destination), .conflictPolicy = ConflictPolicy::skip,
                          .flattenSingleRoot = flatten};
}

TEST(ExtractPlannerTest, ArchiveBaseNameDropsVolumeSuffixAndFormatExtension) {
    // The volume suffix goes first, then the extension: "a.7z.001" becomes "a.7z" and then "a".
    // The last extension need not be an archive format, as "movie.mkv.001" and "notes.v2.txt"
    // show, while "photos.tar.gz" loses both parts. A name with nothing but dots before its
    // extension stays whole, so the result is never empty or just dots.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"archive.zip", "archive"}, {"Archive.ZIP", "Archive"},  {"photos.tar.gz", "photos"},
        {"photos.TGZ", "photos"},   {"a.part1.rar", "a"},        {"a.part2.rar", "a"},
        {"a.7z.001", "a"},          {"x.z01", "x"},              {"movie.mkv.001", "movie"},
        {"README", "README"},       {"notes.v2.txt", "notes.v2"}, {".bashrc", ".bashrc"},
        {".zip", ".zip"},           {"..zip", "..zip"},          {"...zip", "...zip"},
    };
    for (const auto &[name, expected] : cases) {
        EXPECT_EQ(ExtractPlanner::archiveBaseName(name), expected) << name;
    }
}

// The root "Docs" matches the archive's base name "docs", so the comparison ignores case.
TEST(ExtractPlannerTest, NamedFolderFlattensOnlyAMatchingSingleRoot) {
    const EntryTree single({folder(0, "Docs"), file(1, "Docs/a.txt", 10)});
    const EntryTree withFile({folder(0, "Docs"), file(1, "Docs/a.txt", 10), file(2, "b.txt", 1)});
    // No folder entries here: the top-level folders are known only from the paths of the files.
    const EntryTree twoFolders({file(0, "Docs/a.txt", 10), file(1, "More/b.txt", 1)});
    const EntryTree otherName({file(0, "Other/a.txt", 10)});
    struct Case {
        const char *label;
        // A reference, so the trees above must outlive the table.
        const EntryTree &tree;
        bool flatten;
        EntrySelection selection;
        std::optional<std::string> root;
    };
    // The first row meets the conditions and the others each break one. Indexes {0, 1} cover the
    // whole tree and still do not flatten, so the kind of selection decides, not how much it
    // covers.
    const Case cases[] = {
        {"matching root", single, true, EntrySelection::all(), "Docs"},
        {"top-level file", withFile, true, EntrySelection::all(), std::nullopt},
        {"two folders", twoFolders, true, EntrySelection::all(), std::nullopt},
        {"flattening off", single, false, EntrySelection::all(), std::nullopt},
        {"indexes", single, true, EntrySelection::indexes({0, 1}), std::nullopt},
        {"other name", otherName, true, EntrySelection::all(), std::nullopt},
    };
    for (const auto &[label, tree, flatten, selection, root] : cases) {
        const auto plan = ExtractPlanner::plan(archive, tree, options(ExtractDestination::namedFolder(), flatten),
                                               selection);
        // The destination is the same in each row: flattening changes what lands in the folder,
        // not which folder it is.
        EXPECT_EQ(plan.destinationDirectory, Url::fileUrl("/home/u/docs", true)) << label;
        EXPECT_EQ(plan.flattenedRoot, root) << label;
    }
    // The free name a request settled on moves the folder, not what is flattened into it.
    const auto renamed = ExtractPlanner::plan(archive, single, options({ExtractDestination::NamedFolder{"docs (1)"}}),
                                              EntrySelection::all());
    EXPECT_EQ(renamed.destinationDirectory, Url::fileUrl("/home/u/docs (1)", true));
    // The root is compared with the archive's base name; "Docs" would not match "docs (1)".
    EXPECT_EQ(renamed.flattenedRoot, "Docs");
}

TEST(ExtractPlannerTest, HereAndCustomNeverFlatten) {
    // The root has exactly the archive's base name and flattening is on, so the destination kind
    // is the one thing left that can prevent it.
    const EntryTree single({folder(0, "docs"), file(1, "docs/a.txt", 10)});
    const auto here = ExtractPlanner::plan(archive, single, options(ExtractDestination::here()), EntrySelection::all());
    EXPECT_EQ(here.destinationDirectory, Url::fileUrl("/home/u", true));
    EXPECT_EQ(here.flattenedRoot, std::nullopt);

    // The custom URL is made without the directory flag, and the plan has to add it.
    const auto custom = ExtractPlanner::plan(
        archive, single, options(ExtractDestination::custom(Url::fileUrl("/srv/out"))), EntrySelection::all());
    EXPECT_EQ(custom.destinationDirectory, Url::fileUrl("/srv/out", true));
    EXPECT_TRUE(custom.destinationDirectory.hasDirectoryPath());
    EXPECT_EQ(custom.flattenedRoot, std::nullopt);
    EXPECT_EQ(custom.archive, archive);
    EXPECT_EQ(custom.conflictPolicy, ConflictPolicy::skip);
}

TEST(ExtractPlannerTest, ExpandAddsEverythingBelowSelectedFolders) {
    // "ab" starts with the same letter as "a" but is not below it, and "a/b" has no entry of its
    // own although a file lies in it.
    const EntryTree tree({folder(0, "a"), file(1, "a/x", 1), file(2, "a/b/y", 1), file(3, "ab/z", 1),
                          folder(4, "c"), file(5, "c/w", 1)});
    // Folder 0 brings in 1 and 2 but not 3, so the prefix must end at a slash. Index 99 has no
    // entry and is kept as it is.
    EXPECT_EQ(ExtractPlanner::expand(EntrySelection::indexes({0, 99}), tree),
              EntrySelection::indexes({0, 1, 2, 99}));
    // Expansion goes downwards only: file 5 does not pull in its folder 4.
    EXPECT_EQ(ExtractPlanner::expand(EntrySelection::indexes({3, 5}), tree), EntrySelection::indexes({3, 5}));
    // Selecting everything stays that way and is not turned into a list of indexes.
    EXPECT_EQ(ExtractPlanner::expand(EntrySelection::all(), tree), EntrySelection::all());
}

TEST(ExtractPlannerTest, EstimateCountsSelectedFilesAndGuessesUnknownSizes) {
    const EntryTree tree({
        folder(0, "d"),
        file(1, "d/known", 1000, 10),
        file(2, "d/unknown", 0, 100),
        file(3, "d/nothing", 0),
        file(4, "e", 7),
        file(5, "huge", std::numeric_limits<std::int64_t>::max()),
    });
    const auto whole = ExtractPlanner::plan(archive, tree, options(ExtractDestination::here()),
                                            EntrySelection::indexes({0}));
    // Folder 0 is expanded but not counted itself, which leaves files 1, 2 and 3.
    EXPECT_EQ(whole.entryCount, 3);
    // The known size counts as it is. The file with size 0 and 100 after it is estimated at three
    // times that, 300, and the one with neither adds nothing.
    EXPECT_EQ(whole.estimatedBytes, 1000 + 300);
    EXPECT_EQ(whole.selection, EntrySelection::indexes({0, 1, 2, 3}));

    const auto all = ExtractPlanner::plan(archive, tree, options(ExtractDestination::here()), EntrySelection::all());
    EXPECT_EQ(all.entryCount, 5);
    // The huge file alone reaches the limit, so adding the other sizes must stop at the maximum
    // instead of overflowing.
    EXPECT_EQ(all.estimatedBytes, std::numeric_limits<std::int64_t>::max());
}

} // namespace
} // namespace kestro
