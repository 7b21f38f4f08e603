/*
 * Checks the breadcrumb bar by clicking its buttons and reading their text, and the properties
 * view through the key and value pairs that its static rows() builds from a tree node. No state
 * passes between the tests: each builds its own bar or nodes. The property tests compare row keys
 * through labels(), and read values by position, so the order of the rows is part of what they
 * fix.
 */
#include <string>
#include <vector>

#include <QToolButton>

#include <gtest/gtest.h>

#include "BrowserTestSupport.h"
#include "Features/Browser/BreadcrumbBar.h"
#include "Features/Browser/EntryPropertiesView.h"

namespace kestro {
namespace {

TEST(BreadcrumbBar, ShowsTheArchiveThenEachFolderAndChoosesItsPath) {
    std::vector<std::string> chosen;
    // The callback appends to chosen by reference, so the list gathers clicks from before and
    // after the second setPath.
    BreadcrumbBar bar([&](const std::string &path) { chosen.push_back(path); });
    bar.setPath("a.zip", {});
    ASSERT_EQ(bar.items().size(), 1U);
    bar.items()[0]->click();

    // A new path replaces the old items: one archive plus two folders gives three, not four.
    bar.setPath("a.zip", {"my docs", "img"});
    ASSERT_EQ(bar.items().size(), 3U);
    EXPECT_EQ(bar.items()[1]->text(), "my docs");
    for (QToolButton *item : bar.items()) {
        item->click();
    }
    // The first empty string comes from the click before the path changed. The other three come
    // from the loop: the archive is the empty path, and each folder joins its parents with a
    // slash, without the archive name.
    EXPECT_EQ(chosen, (std::vector<std::string>{"", "", "my docs", "my docs/img"}));
}

// A deep path shortens its middle folders first, so the archive and the current folder stay readable, and the bar
// never asks for more width than it is given.
TEST(BreadcrumbBar, ADeepPathShortensItsMiddleItemsToTheBarsWidth) {
    BreadcrumbBar bar([](const std::string &) {});
    std::vector<std::string> folders;
    for (int level = 0; level < 6; ++level) {
        folders.push_back("Folder with a rather long name " + std::to_string(level));
    }
    bar.setPath("photos.zip", folders);
    EXPECT_LT(bar.minimumSizeHint().width(), 100);
    bar.resize(700, bar.sizeHint().height());
    // Qt holds back the resize event of a hidden widget until it is shown, so this must come
    // before the shortened texts are read.
    bar.show();
    int shown = 0;
    for (const QToolButton *item : bar.items()) {
        shown += item->sizeHint().width();
    }
    EXPECT_LE(shown, 700);
    EXPECT_EQ(bar.items().front()->text(), "photos.zip");
    EXPECT_EQ(bar.items().back()->text(), "Folder with a rather long name 5");
    // Item 0 is the archive, so item 3 is the folder of level 2. Its accessible name keeps the
    // full text while the visible text is cut.
    EXPECT_NE(bar.items()[3]->text(), "Folder with a rather long name 2");
    EXPECT_EQ(bar.items()[3]->accessibleName(), "Folder with a rather long name 2");

    bar.resize(4000, bar.height());
    EXPECT_EQ(bar.items()[3]->text(), "Folder with a rather long name 2") << "room again gives the full names";
}

std::vector<std::string> labels(const EntryTree::Node &node) {
    std::vector<std::string> keys;
    for (const auto &[key, value] : EntryPropertiesView::rows(node)) {
        // Turns "browser.properties.name" into "name". A key shorter than the prefix would make
        // substr throw.
        keys.push_back(key.substr(std::string("browser.properties.").size()));
    }
    return keys;
}

TEST(EntryPropertiesView, ShowsWhatTheEntryKnowsOrTheFilesBelowAnImpliedFolder) {
    ArchiveEntry stored{.index = 0, .path = EntryPath("docs"), .isDirectory = true, .crc32 = 0x1A2B};
    const EntryTree::Node storedFolder = testing::nodeNamed("docs", true, stored);
    EXPECT_EQ(labels(storedFolder), (std::vector<std::string>{"name", "path", "kind", "size", "crc", "encrypted"}));
    // Row 4 is the checksum, padded with zeros to eight upper-case hex digits.
    EXPECT_EQ(EntryPropertiesView::rows(storedFolder)[4].second, "00001A2B");

    // No entry is passed, so the size and file count come from the node's own totals, and the
    // checksum and encrypted rows are absent.
    EntryTree::Node implied = testing::nodeNamed("a/b", true);
    implied.totalSize = 9;
    implied.fileCount = 3;
    EXPECT_EQ(labels(implied), (std::vector<std::string>{"name", "path", "kind", "size", "files"}));
    EXPECT_EQ(EntryPropertiesView::rows(implied).back().second, "3");

    ArchiveEntry file{.index = 1,
                      .path = EntryPath("a/x.txt"),
                      .size = 200,
                      .compressedSize = 50,
                      .modifiedAt = Date(std::chrono::seconds(1000)),
                      .isEncrypted = true};
    const auto rows = EntryPropertiesView::rows(testing::nodeNamed("x.txt", false, file));
    EXPECT_EQ(labels(testing::nodeNamed("x.txt", false, file)),
              (std::vector<std::string>{"name", "path", "kind", "size", "packed", "ratio", "modified", "encrypted"}));
    // Packed size over full size: 50 / 200 = 25%.
    EXPECT_EQ(rows[5].second, "25%");
    EXPECT_EQ(rows.back().second, "Yes");

    // A zero size cannot be the divisor of a ratio; one of the eight rows goes.
    file.size = 0;
    EXPECT_EQ(labels(testing::nodeNamed("x.txt", false, file)).size(), 7U);
    EXPECT_EQ(labels(testing::nodeNamed("loose.txt")).size(), 4U);
}

} // namespace
} // namespace kestro
