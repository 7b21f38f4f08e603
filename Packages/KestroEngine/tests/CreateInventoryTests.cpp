/*
 * Builds small folder trees on disk, takes an inventory of them for a new archive, and checks the
 * entries along with the lists of renames, skips, failures and exclusions that come with them.
 * Inputs are passed as file URLs, and a folder brings in its contents under its own name. Names
 * are compared by archive path, which may differ from the path on disk once a name has been
 * numbered or made fit for Windows. The last tests cover figures derived from the sizes: the hint
 * to store without compressing and the bounded workload estimate.
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OperationTesting.h"

#include "KestroEngine/CreateOperation.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro {
namespace {

using testing::ScratchFolder;
namespace fs = std::filesystem;

using testing::fileUrl;

// A set drops order and repeats, so tests that care about either one read the entries directly.
std::set<std::string> archivePaths(const CreateInventory &inventory) {
    std::set<std::string> paths;
    for (const CreateEntry &entry : inventory.entries) {
        paths.insert(entry.archivePath);
    }
    return paths;
}

// The pointer leads into the inventory's own list, so it is valid only while that inventory lives
// and its entries stay unchanged. It is null when no entry has the path.
const CreateEntry *entryAt(const CreateInventory &inventory, const std::string &archivePath) {
    const auto found = std::find_if(inventory.entries.begin(), inventory.entries.end(),
                                    [&](const CreateEntry &entry) { return entry.archivePath == archivePath; });
    return found == inventory.entries.end() ? nullptr : &*found;
}

// The second input is the first one spelled differently. Its "sub" folder does not exist, so the
// two can match only by tidying the path text, not by asking the file system to resolve it. Names
// that differ only in case also count as taken, which turns NOTES into "NOTES (1)". The number
// goes before the last extension, giving "a.tar (1).gz".
TEST(CreateInventoryTests, DuplicateInputsCollapseAndTakenTopLevelNamesAreNumbered) {
    ScratchFolder scratch;
    for (const char *folder : {"one", "two", "three"}) {
        scratch.write(fs::path(folder) / "Report.pdf", folder);
    }
    scratch.write("one/notes", "n");
    scratch.write("one/NOTES", "N");
    scratch.write("one/a.tar.gz", "g");
    scratch.write("two/a.tar.gz", "g");

    const auto inventory = CreateOperation::inventory(
        {fileUrl(scratch / "one/Report.pdf"), fileUrl(scratch / "one/./sub/../Report.pdf"),
         fileUrl(scratch / "two/Report.pdf"), fileUrl(scratch / "three/Report.pdf"), fileUrl(scratch / "one/notes"),
         fileUrl(scratch / "one/NOTES"), fileUrl(scratch / "one/a.tar.gz"), fileUrl(scratch / "two/a.tar.gz")},
        {});

    std::vector<std::string> paths;
    for (const CreateEntry &entry : inventory.entries) {
        paths.push_back(entry.archivePath);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"Report.pdf", "Report (1).pdf", "Report (2).pdf", "notes",
                                               "NOTES (1)", "a.tar.gz", "a.tar (1).gz"}));
    // Each rename starts from the original name, so the third report is listed as going from
    // "Report.pdf", not from "Report (1).pdf".
    EXPECT_EQ(inventory.renamed, (std::vector<EntryRename>{{"Report.pdf", "Report (1).pdf"},
                                                           {"Report.pdf", "Report (2).pdf"},
                                                           {"NOTES", "NOTES (1)"},
                                                           {"a.tar.gz", "a.tar (1).gz"}}));
    EXPECT_EQ(entryAt(inventory, "Report (1).pdf")->sourceURL, fileUrl(scratch / "two/Report.pdf"));
    // Each report holds the name of its folder, giving 3, 3 and 5 bytes, and the other four files
    // hold one byte each. The repeated input adds nothing to the sum of 15.
    EXPECT_EQ(inventory.totalBytes, 3 + 3 + 5 + 1 + 1 + 1 + 1);
}

// An excluded folder counts as one item however much it holds: "build" has two files and a
// subfolder but adds 1. With app.log and the tmp folder the rules reach 3.
TEST(CreateInventoryTests, MetadataAndRuleExclusionsAreCountedOncePerExcludedItem) {
    ScratchFolder scratch;
    scratch.write("Top/keep.txt", "k");
    scratch.write("Top/.DS_Store", "m");
    scratch.write("Top/._photo.jpg", "m");
    scratch.write("Top/build/a.o", "o");
    scratch.write("Top/build/deep/b.o", "o");
    scratch.write("Top/src/app.log", "l");
    scratch.write("Top/src/tmp/x", "x");
    scratch.write("Top/src/tmp2/y", "y");
    scratch.write(".DS_Store", "m");

    struct Case {
        const char *name;
        CreateOptions options;
        std::set<std::string> paths;
        std::int64_t metadata;
        std::int64_t byRule;
    };
    CreateOptions metadataOnly;
    metadataOnly.excludeMacOSMetadata = true;
    CreateOptions rules;
    rules.excludePatterns = {"build", "*.log", "Top/src/tmp/**", "  "};
    CreateOptions windows;
    windows.forWindows = true;
    const std::set<std::string> everything{"Top",       "Top/keep.txt",    "Top/.DS_Store",   "Top/._photo.jpg",
                                           "Top/build", "Top/build/a.o",   "Top/build/deep",  "Top/build/deep/b.o",
                                           "Top/src",   "Top/src/app.log", "Top/src/tmp",     "Top/src/tmp/x",
                                           "Top/src/tmp2", "Top/src/tmp2/y", ".DS_Store"};
    std::set<std::string> withoutMetadata = everything;
    // One of the three is given directly as an input, so the exclusion has to apply to top-level
    // items as well as to those found inside a folder.
    for (const char *metadata : {"Top/.DS_Store", "Top/._photo.jpg", ".DS_Store"}) {
        withoutMetadata.erase(metadata);
    }
    const std::vector<Case> cases{
        {"metadata", metadataOnly, withoutMetadata, 3, 0},
        {"windows names drop metadata too", windows, withoutMetadata, 3, 0},
        {"rules",
         rules,
         {"Top", "Top/keep.txt", "Top/.DS_Store", "Top/._photo.jpg", "Top/src", "Top/src/tmp2", "Top/src/tmp2/y",
          ".DS_Store"},
         0,
         3},
    };
    for (const Case &test : cases) {
        const auto inventory =
            CreateOperation::inventory({fileUrl(scratch / "Top"), fileUrl(scratch / ".DS_Store")}, test.options);
        EXPECT_EQ(archivePaths(inventory), test.paths) << test.name;
        EXPECT_EQ(inventory.excludedMetadataCount, test.metadata) << test.name;
        EXPECT_EQ(inventory.excludedByRuleCount, test.byRule) << test.name;
        EXPECT_TRUE(inventory.failures.empty()) << test.name;
    }
}

// The order in which a folder is listed is not fixed, so either of two clashing names may come
// first and keep the plain form. The checks below accept both outcomes and require only that one
// of the pair gets the number.
TEST(CreateInventoryTests, WindowsSafeNamesFollowRenamedFoldersAndStayUniqueWithinEachFolder) {
    ScratchFolder scratch;
    scratch.write("Top/a:b/c.txt", "c");
    scratch.write("Top/x:y", "1");
    scratch.write("Top/x_y", "2");
    scratch.write("Top/Case.txt", "3");
    scratch.write("Top/case.txt", "4");
    fs::create_symlink("c.txt", scratch / "Top/a:b/link");
    CreateOptions options;
    options.forWindows = true;

    const auto inventory = CreateOperation::inventory({fileUrl(scratch / "Top")}, options);

    const auto paths = archivePaths(inventory);
    EXPECT_TRUE(paths.count("Top/a_b") && paths.count("Top/a_b/c.txt"));
    EXPECT_TRUE(paths.count("Top/x_y") && paths.count("Top/x_y (1)"));
    // The two files differ only in case and would clash on Windows, so exactly one keeps its name
    // and the other is numbered, in whichever spelling it had.
    EXPECT_EQ(paths.count("Top/Case.txt") + paths.count("Top/case.txt"), 1U);
    EXPECT_EQ(paths.count("Top/Case (1).txt") + paths.count("Top/case (1).txt"), 1U);
    // The seven are Top, a_b, its c.txt, the two x_y names and the two case names. The link is not
    // among them.
    EXPECT_EQ(paths.size(), 7U);
    // The folder's rename, the second twin's, the numbered one of x:y and x_y, and x:y's own when it came first.
    const bool colonNameCameFirst = entryAt(inventory, "Top/x_y")->sourceURL == fileUrl(scratch / "Top/x:y");
    EXPECT_EQ(inventory.renamed.size(), colonNameCameFirst ? 4U : 3U);
    EXPECT_EQ(std::count(inventory.renamed.begin(), inventory.renamed.end(), EntryRename{"Top/a:b", "Top/a_b"}), 1);
    EXPECT_EQ(std::count_if(inventory.renamed.begin(), inventory.renamed.end(),
                            [](const EntryRename &rename) { return rename.to == "Top/x_y (1)"; }),
              1);
    // Contents of a renamed folder are not reported again.
    for (const EntryRename &rename : inventory.renamed) {
        EXPECT_EQ(rename.from.find("c.txt"), std::string::npos);
    }
    // With Windows names on, a link is skipped instead of archived, and it is reported under the
    // new name of its folder.
    EXPECT_EQ(inventory.skipped, (std::vector<EntrySkip>{{"Top/a_b/link", EntrySkip::Reason::unsupportedEntryType}}));
}

TEST(CreateInventoryTests, LinksAreArchivedAsLinksAndSpecialFilesAreSkipped) {
    ScratchFolder scratch;
    scratch.write("Top/file.txt", "12345");
    scratch.write("Top/folder/inner.txt", "i");
    fs::create_symlink("file.txt", scratch / "Top/to-file");
    fs::create_symlink("missing", scratch / "Top/dangling");
    fs::create_symlink("folder", scratch / "Top/to-folder");
    ASSERT_EQ(::mkfifo((scratch / "Top/pipe").c_str(), 0644), 0);
    // Sets the mode explicitly, since the one a new file gets depends on the umask of the process.
    fs::permissions(scratch / "Top/file.txt", fs::perms(0640));

    const auto inventory = CreateOperation::inventory({fileUrl(scratch / "Top")}, {});

    // A link is described by its target text alone, so the dangling one works like the others.
    // Size is 0 and mode 0777 whatever the target has.
    for (const auto &[path, target] : std::vector<std::pair<std::string, std::string>>{
             {"Top/to-file", "file.txt"}, {"Top/dangling", "missing"}, {"Top/to-folder", "folder"}}) {
        const CreateEntry *link = entryAt(inventory, path);
        ASSERT_NE(link, nullptr) << path;
        EXPECT_EQ(link->symlinkTarget, target);
        EXPECT_EQ(link->mode, 0777);
        EXPECT_EQ(link->size, 0);
        EXPECT_FALSE(link->isRegularFile());
    }
    // A link to a folder must not be followed, or the contents of that folder would be archived
    // twice.
    EXPECT_EQ(entryAt(inventory, "Top/to-folder/inner.txt"), nullptr);
    EXPECT_EQ(entryAt(inventory, "Top/file.txt")->mode, 0640);
    EXPECT_EQ(entryAt(inventory, "Top/file.txt")->size, 5);
    EXPECT_TRUE(entryAt(inventory, "Top")->isDirectory);
    EXPECT_EQ(inventory.skipped, (std::vector<EntrySkip>{{"Top/pipe", EntrySkip::Reason::unsupportedEntryType}}));
    // The sum is 5 bytes for file.txt and 1 for inner.txt. The three links and the pipe add
    // neither bytes nor files.
    EXPECT_EQ(inventory.totalBytes, 6);
    EXPECT_EQ(inventory.fileCount(), 2);
    EXPECT_EQ(inventory.largestBytes(), 5);
}

// Refuses to read the contents of folders with one name, as the file system does for a folder without permission.
class RefusingReader : public InventoryReader {
public:
    explicit RefusingReader(std::string refusedName) : refusedName_(std::move(refusedName)) {}

    // The visitor sees a refused folder twice: first as an ordinary item, so it can record the
    // folder itself, then with an error attached to its contents. The second call is made only if
    // the visitor wanted to go inside; otherwise its answer is passed on unchanged.
    void walk(const fs::path &folder, const Visitor &visit) const override {
        InventoryReader::walk(folder, [&](const WalkItem &item) {
            const Visit next = visit(item);
            if (item.path.filename() != refusedName_ || next != Visit::descend) {
                return next;
            }
            WalkItem refused = item;
            refused.contentsError = std::make_error_code(std::errc::permission_denied);
            // A request to stop must still end the whole walk. Any other answer is turned into
            // skipping the contents, so nothing beneath the refused folder is visited.
            return visit(refused) == Visit::stop ? Visit::stop : Visit::skipDescendants;
        });
    }

private:
    std::string refusedName_;
};

// The unreadable folder stays in the archive as an entry without its contents. The missing input
// comes before single.txt, which shows that a failed input does not keep later ones from being
// added. Failures carry only the last part of the name, so the folder is listed as "locked" and
// not "Top/locked".
TEST(CreateInventoryTests, UnreadableFoldersAreReportedAndTheWalkGoesOn) {
    ScratchFolder scratch;
    scratch.write("Top/locked/secret.txt", "s");
    scratch.write("Top/open/visible.txt", "v");
    scratch.write("single.txt", "1");

    const auto inventory = CreateOperation::inventory(
        {fileUrl(scratch / "Top"), fileUrl(scratch / "missing.txt"), fileUrl(scratch / "single.txt")}, {},
        RefusingReader("locked"));

    EXPECT_EQ(archivePaths(inventory),
              (std::set<std::string>{"Top", "Top/locked", "Top/open", "Top/open/visible.txt", "single.txt"}));
    EXPECT_EQ(inventory.failures,
              (std::vector<EntryFailure>{
                  {"locked", ArchiveError::permissionDenied((scratch / "Top/locked").native())},
                  {"missing.txt", ArchiveError::notFound((scratch / "missing.txt").native())}}));
}

// The photo makes up 4 of 8 bytes, a share of exactly 0.5, which is already enough for the
// suggestion. Its capital extension shows that case does not matter. An empty file leaves a total
// of 0, where the share must be 0 and not the result of a division by zero.
TEST(CreateInventoryTests, StoreIsSuggestedFromHalfOfTheBytesAlreadyCompressed) {
    ScratchFolder scratch;
    scratch.write("photo.JPG", "1234");
    scratch.write("text.txt", "1234");
    scratch.write("empty.txt", "");

    const auto half = CreateOperation::inventory({fileUrl(scratch / "photo.JPG"), fileUrl(scratch / "text.txt")}, {});
    EXPECT_EQ(half.precompressedBytes, 4);
    EXPECT_DOUBLE_EQ(half.precompressedShare(), 0.5);
    EXPECT_TRUE(half.suggestsStore());

    const auto empty = CreateOperation::inventory({fileUrl(scratch / "empty.txt")}, {});
    EXPECT_DOUBLE_EQ(empty.precompressedShare(), 0);
    EXPECT_FALSE(empty.suggestsStore());
}

TEST(CreateInventoryTests, WorkloadEstimateCountsFilesAndStopsAtTheFirstLimit) {
    ScratchFolder scratch;
    scratch.write("big.bin", std::string(100, 'x'));
    scratch.write("tree/a", std::string(10, 'a'));
    scratch.write("tree/sub/b", std::string(20, 'b'));
    const std::vector<Url> inputs{fileUrl(scratch / "missing"), fileUrl(scratch / "big.bin"), fileUrl(scratch / "tree")};

    EXPECT_EQ(CreateOperation::estimateWorkload(inputs, 1 << 20, 5000),
              (CreateOperation::WorkloadEstimate{130, 3, 100}));
    // The limit is checked after a file has been added, so even a limit of 0 bytes lets big.bin in
    // before the count stops.
    EXPECT_EQ(CreateOperation::estimateWorkload(inputs, 0, 5000), (CreateOperation::WorkloadEstimate{100, 1, 100}));
    // Only the number of files is compared here, because the second one may be either file of the
    // tree and the byte total depends on which is met first.
    EXPECT_EQ(CreateOperation::estimateWorkload(inputs, 1 << 20, 2).entryCount, 2);
}

} // namespace
} // namespace kestro
