/*
 * Drives ArchiveBrowserModel through loading, sorting, searching, navigating, selecting and
 * switching name encodings, and checks what it shows after each step. The fixture pairs the model
 * with a fake listing flow: a test queues an answer, starts a load that takes it, then reads rows,
 * status text and selection back from the model. Requests that reach the fake are recorded, so
 * tests can also check how often and with which password the model listed. Loads are coroutines on
 * the main thread and finish only while the event loop runs, so each one is waited for before its
 * results are checked.
 */
#include <string>
#include <vector>

#include <QTest>

#include <gtest/gtest.h>

#include "Base/Concurrency/SpawnOnMain.h"
#include "BrowserTestSupport.h"
#include "Features/Browser/ArchiveBrowserModel.h"

namespace kestro {
namespace {

using testing::listingOfSamples;
using testing::SampleEntry;
using Kind = ArchiveBrowserModel::State::Kind;
using SortColumn = ArchiveBrowserModel::SortColumn;
using SearchScope = ArchiveBrowserModel::SearchScope;

// A zip with stored and implied folders, names that sort by number, an undated and an unpacked entry.
std::vector<SampleEntry> sampleEntries() {
    // The order matters: a selection is later checked by entry index, which is the position here,
    // from 0 for "docs" to 6 for "a.txt". "docs/Notes" and "src" have no entry and exist only
    // through the paths below them. Changing a size also changes the byte totals expected in the
    // status texts.
    return {
        {.path = "docs", .isDirectory = true},
        {.path = "docs/file10.txt", .size = 100, .packed = 50, .modifiedAt = Date(std::chrono::seconds(3000))},
        {.path = "docs/file9.txt", .size = 300, .packed = 30, .modifiedAt = Date(std::chrono::seconds(1000))},
        {.path = "docs/Notes/readme.md", .size = 10, .packed = 10, .modifiedAt = Date(std::chrono::seconds(2000))},
        {.path = "src/main.c", .size = 40, .packed = 20, .modifiedAt = Date(std::chrono::seconds(500))},
        {.path = "b.bin", .size = 200, .modifiedAt = Date(std::chrono::seconds(800))},
        {.path = "a.txt", .size = 5, .packed = 5},
    };
}

using testing::names;

struct BrowserFixture : ::testing::Test {
    // Must stay declared before the model, whose initializer calls lister.flow(); members are
    // constructed in declaration order.
    testing::FakeListingFlow lister;
    ArchiveBrowserModel model{Url::fileUrl("/data/a.zip"),
                              testing::jobsListingWith(lister.flow(), {NameEncoding::shiftJIS, NameEncoding::cp866})};

    // Runs one load to its end. The coroutine sets the flag after the model's load returns, and
    // qWaitFor keeps processing events until then, for at most 30 seconds. The answer has to be
    // queued on the lister beforehand. A failed ASSERT here leaves only this helper, so the
    // calling test would carry on.
    void load() {
        bool done = false;
        spawnOnMain([&]() -> QCoro::Task<> {
            co_await model.load();
            done = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    }
    void loadSample() {
        lister.answer(listingOfSamples(sampleEntries()), "secret");
        load();
    }
    // Looks a row up by name among the rows shown right now, so the current folder, search and
    // scope decide what can be found. A name that is not shown throws, which GoogleTest reports as
    // a failure of the test.
    const EntryTree::Node &row(const std::string &name) {
        for (const EntryTree::Node *node : model.visibleNodes()) {
            if (node->name() == name) {
                return *node;
            }
        }
        throw std::runtime_error("no row " + name);
    }
};

TEST_F(BrowserFixture, LoadsTheRootFoldersFirstInNaturalOrderAndListsAgainWithTheAcceptedPassword) {
    loadSample();
    EXPECT_EQ(model.state().kind, Kind::ready);
    EXPECT_EQ(model.password(), "secret");
    EXPECT_EQ(names(model.visibleNodes()), (std::vector<std::string>{"docs", "src", "a.txt", "b.bin"}));
    ASSERT_EQ(lister.requests.size(), 1U);
    // The first request carries no password; "secret" comes back with the answer and is remembered
    // from there.
    EXPECT_EQ(lister.requests[0].password, std::nullopt);
    // UTF-8 is put in front of the two encodings the fixture supplied.
    EXPECT_EQ(lister.requests[0].candidates,
              (std::vector{NameEncoding::utf8, NameEncoding::shiftJIS, NameEncoding::cp866}));
    EXPECT_EQ(model.formatBadge(), "ZIP");
    // Folders are not counted: seven entries less the stored "docs" give 6, and 100 + 300 + 10 +
    // 40 + 200 + 5 gives 655.
    EXPECT_EQ(model.statusText(), "6 items, 655 bytes");

    // A reload keeps the folder and the selection and passes the remembered password.
    model.enter(row("docs"));
    model.setSelection({"docs/file9.txt"});
    lister.answer(listingOfSamples(sampleEntries()), "secret");
    load();
    EXPECT_EQ(lister.requests[1].password, "secret");
    EXPECT_EQ(names(model.visibleNodes()), (std::vector<std::string>{"Notes", "file9.txt", "file10.txt"}));
    EXPECT_EQ(model.selection(), ArchiveBrowserModel::Selection{"docs/file9.txt"});
    // Still the whole archive's count inside a folder.
    EXPECT_EQ(model.statusText(), "1 selected, 300 bytes");
}

TEST_F(BrowserFixture, ADismissedPromptCancelsAndAFailureKeepsTheEarlierRows) {
    loadSample();
    // An empty answer plays the dismissed prompt, which ends as cancelled and not as failed.
    lister.answers.emplace_back(std::nullopt);
    load();
    EXPECT_EQ(model.state().kind, Kind::cancelled);

    lister.answers.emplace_back(ArchiveError::wrongPassword());
    load();
    EXPECT_EQ(model.state(), ArchiveBrowserModel::State::failed(ArchiveError::wrongPassword()));
    // The four root rows come from the first load and have outlived both the cancelled and the
    // failed one.
    EXPECT_EQ(model.visibleNodes().size(), 4U);
}

TEST_F(BrowserFixture, ASecondLoadWaitsForTheRunningOneInsteadOfListingTwice) {
    // Holding keeps the listing unanswered until release(), so the second load is sure to start
    // while the first is still running.
    lister.holding = true;
    lister.answer(listingOfSamples(sampleEntries()));
    int ended = 0;
    for (int i = 0; i < 2; ++i) {
        spawnOnMain([&]() -> QCoro::Task<> {
            co_await model.load();
            ++ended;
        });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.state().kind == Kind::loading; }, 30000));
    // Gives a second load that wrongly returned at once the chance to raise the counter before it
    // is checked to be 0.
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 0);
    lister.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 2; }, 30000));
    // Both callers have finished, yet only one request reached the lister.
    EXPECT_EQ(lister.requests.size(), 1U);
    EXPECT_EQ(model.state().kind, Kind::ready);
}

TEST_F(BrowserFixture, SortsEveryColumnBothWaysWithFoldersOnTop) {
    lister.answer(listingOfSamples({
        {.path = "z", .isDirectory = true},
        {.path = "a", .isDirectory = true},
        {.path = "big.txt", .size = 100, .packed = 90, .modifiedAt = Date(std::chrono::seconds(20))},
        {.path = "small.txt", .size = 10, .packed = 1, .modifiedAt = Date(std::chrono::seconds(10))},
        {.path = "unpacked.txt", .size = 50},
        {.path = "same.txt", .size = 10, .packed = 1, .modifiedAt = Date(std::chrono::seconds(10))},
    }));
    load();
    struct Case {
        SortColumn column;
        bool ascending;
        std::vector<std::string> expected;
    };
    // Folders stay above files in every case, and only the name column turns their own order
    // round. For size ascending, "same.txt" and "small.txt" tie at 10 and fall back to name order,
    // then come 50 and 100. The ratios are 1/10 for those two and 90/100 for "big.txt".
    const std::vector<Case> cases{
        {SortColumn::name, false, {"z", "a", "unpacked.txt", "small.txt", "same.txt", "big.txt"}},
        {SortColumn::size, true, {"a", "z", "same.txt", "small.txt", "unpacked.txt", "big.txt"}},
        // Ties keep the name order ascending whatever the direction.
        {SortColumn::size, false, {"a", "z", "big.txt", "unpacked.txt", "same.txt", "small.txt"}},
        // A missing packed size counts as zero.
        {SortColumn::packed, true, {"a", "z", "unpacked.txt", "same.txt", "small.txt", "big.txt"}},
        // A missing ratio goes after every real one.
        {SortColumn::ratio, true, {"a", "z", "same.txt", "small.txt", "big.txt", "unpacked.txt"}},
        // An undated row comes first.
        {SortColumn::date, true, {"a", "z", "unpacked.txt", "same.txt", "small.txt", "big.txt"}},
    };
    // The cases share one model, so each sets both column and direction and depends on nothing
    // left by the one before.
    for (const Case &c : cases) {
        model.setSortColumn(c.column);
        model.setSortAscending(c.ascending);
        EXPECT_EQ(names(model.visibleNodes()), c.expected)
            << static_cast<int>(c.column) << (c.ascending ? " ascending" : " descending");
    }
}

TEST_F(BrowserFixture, SearchesTheCurrentFolderOrTheWholeArchiveAndEnteringClearsTheSearch) {
    loadSample();
    model.enter(row("docs"));
    // Typed in capitals to show that matching ignores case.
    model.setSearchText("FILE");
    EXPECT_EQ(names(model.visibleNodes()), (std::vector<std::string>{"file9.txt", "file10.txt"}));
    // The model is inside "docs", but going up is not offered while a search is active.
    EXPECT_FALSE(model.canGoUp());
    EXPECT_EQ(model.statusText(), "2 results");

    // Whole-archive rows come from entries and match on the full path: the stored folder "docs" shows up, the
    // implied "Notes" never does.
    model.setSearchScope(SearchScope::wholeArchive);
    model.setSearchText("doc");
    EXPECT_EQ(names(model.visibleNodes()), (std::vector<std::string>{"docs", "file9.txt", "file10.txt", "readme.md"}));
    const auto &folder = row("docs");
    // This row is built from the entry alone and not taken from the folder tree, so it knows
    // nothing of the three files below "docs".
    EXPECT_EQ(folder.fileCount, 0);
    EXPECT_EQ(folder.totalCompressedSize, std::nullopt);
    // Matches only through the folder part of "docs/Notes/readme.md", as the file name itself does
    // not contain the text.
    model.setSearchText("notes");
    EXPECT_EQ(names(model.visibleNodes()), std::vector<std::string>{"readme.md"});

    model.setSearchText("nothing matches");
    EXPECT_TRUE(model.visibleNodes().empty());

    model.setSearchText("notes");
    // Back to the folder's own rows, because only there does the implied "Notes" appear and can be
    // entered.
    model.setSearchScope(SearchScope::currentLevel);
    model.enter(row("Notes"));
    EXPECT_EQ(model.searchText(), "");
    EXPECT_EQ(model.currentDirectory(), "docs/Notes");
    EXPECT_EQ(model.breadcrumb(), (std::vector<std::string>{"docs", "Notes"}));
}

TEST_F(BrowserFixture, NavigatesUpSelectingTheFolderLeftAndToAFolder) {
    loadSample();
    // Entering a file does nothing: the model stays at the root.
    model.enter(row("a.txt"));
    EXPECT_EQ(model.currentDirectory(), "");
    EXPECT_FALSE(model.canGoUp());

    model.goTo("docs/Notes");
    model.setSelection({"docs/Notes/readme.md"});
    model.goUp();
    EXPECT_EQ(model.currentDirectory(), "docs");
    // Going up selects the folder just left, replacing the earlier selection of the file inside
    // it.
    EXPECT_EQ(model.selection(), ArchiveBrowserModel::Selection{"docs/Notes"});
    model.goUp();
    EXPECT_EQ(model.currentDirectory(), "");
    EXPECT_TRUE(model.breadcrumb().empty());

    // An unknown folder is not refused; it simply shows no rows.
    model.goTo("no/such/folder");
    EXPECT_TRUE(model.visibleNodes().empty());
}

TEST_F(BrowserFixture, ASelectedFolderStandsForItselfAndEverythingBelowIt) {
    // Without a selection the result is nullopt and not an empty set, both before and after
    // loading.
    EXPECT_EQ(model.selectedEntryIndexes(), std::nullopt);
    loadSample();
    EXPECT_EQ(model.selectedEntryIndexes(), std::nullopt);
    // The implied folder "src" has no entry of its own.
    model.setSelection({"docs", "src", "a.txt"});
    // "docs" gives 0 to 3, "src" only its file 4, and "a.txt" 6; "b.bin", index 5, is left out.
    // The sizes add up the same way: 410 + 40 + 5 = 455.
    EXPECT_EQ(model.selectedEntryIndexes(), (std::set<std::int64_t>{0, 1, 2, 3, 4, 6}));
    EXPECT_EQ(model.statusText(), "3 selected, 455 bytes");
    // Narrowing the rows drops what is no longer shown from the selection.
    model.setSearchText("src");
    EXPECT_EQ(model.selection(), ArchiveBrowserModel::Selection{"src"});
    EXPECT_EQ(model.selectedEntryIndexes(), (std::set<std::int64_t>{4}));
}

TEST_F(BrowserFixture, SelectingAllIsOneRangeThatFollowsItsRowsThroughASort) {
    loadSample();
    model.enter(row("docs"));
    model.selectAll();
    // The three rows are "Notes", "file9.txt" and "file10.txt", with 10 + 300 + 100 = 410 bytes.
    EXPECT_EQ(model.selectedRows(), RowSelection::all(3));
    EXPECT_EQ(model.statusText(), "3 selected, 410 bytes");

    // Sorting moves the rows, not the selection off them.
    model.setSelection({"docs/file9.txt", "docs/Notes"});
    model.setSortColumn(SortColumn::size);
    model.setSortAscending(false);
    EXPECT_EQ(names(model.visibleNodes()), (std::vector<std::string>{"Notes", "file9.txt", "file10.txt"}));
    // Selected rows are positions and selected paths are identities. After the sort the two paths
    // sit in rows 0 and 1, so they form a single range, and "file10.txt" in row 2 is outside it.
    EXPECT_EQ(model.selectedRows(), RowSelection({{0, 2}}));
    EXPECT_EQ(model.selection(), (ArchiveBrowserModel::Selection{"docs/Notes", "docs/file9.txt"}));
    EXPECT_EQ(model.rowOf("docs/file10.txt"), 2);
    // A path without a row gives -1.
    EXPECT_EQ(model.rowOf("docs/absent.txt"), -1);
}

TEST_F(BrowserFixture, SearchFindsNamesStoredComposedOrDecomposedWhicheverFormIsTyped) {
    // The same accented letter in two forms: one code point here, a plain "e" followed by a
    // combining accent in the next name. The root's "cafe.txt" must never match, which in the
    // whole-archive scope shows that accents are compared and not dropped.
    const std::string composed = "Caf\u00e9 Menu.txt";
    const std::string decomposed = "cafe\u0301 notes.txt";
    lister.answer(
        listingOfSamples({{.path = "drinks/" + composed}, {.path = "drinks/" + decomposed}, {.path = "cafe.txt"}}));
    load();
    for (const auto scope : {SearchScope::currentLevel, SearchScope::wholeArchive}) {
        model.setSearchScope(scope);
        model.goTo("drinks");
        for (const std::string typed : {"caf\u00e9", "CAFE\u0301", "Caf\u00c9"}) {
            model.setSearchText(typed);
            EXPECT_EQ(names(model.visibleNodes()), (std::vector<std::string>{composed, decomposed}))
                << typed << (scope == SearchScope::wholeArchive ? " in the archive" : " in the folder");
        }
    }
}

TEST_F(BrowserFixture, SwitchingTheEncodingRedecodesLibarchiveNamesOnly) {
    ListResult listing = listingOfSamples({});
    // "Привет.txt" in code page 1251, first read as UTF-8, which it is not.
    const std::vector<std::uint8_t> name{0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, '.', 't', 'x', 't'};
    listing.tree = EntryTree({ArchiveEntry{.index = 0, .path = EntryPath(name, NameEncoding::utf8)}});
    // Keeps the name as the failed UTF-8 reading shows it, to compare with at the end.
    const std::vector<std::string> unreadable{std::string(listing.tree.rootNodes().front().name())};
    lister.answer(listing);
    load();
    model.switchEncoding(NameEncoding::windows1251);
    EXPECT_EQ(model.manualEncoding(), NameEncoding::windows1251);
    EXPECT_EQ(names(model.visibleNodes()), std::vector<std::string>{"Привет.txt"});
    model.switchEncoding(NameEncoding::utf8);
    // Choosing UTF-8 again leaves no manual encoding set.
    EXPECT_EQ(model.manualEncoding(), std::nullopt);

    // With the same tree but another engine, the switch is ignored: no manual encoding is recorded
    // and the name stays as first read.
    listing.engine = EngineID::sevenZip;
    lister.answer(listing);
    load();
    model.switchEncoding(NameEncoding::windows1251);
    EXPECT_EQ(model.manualEncoding(), std::nullopt);
    EXPECT_EQ(names(model.visibleNodes()), unreadable);
}

TEST(ArchiveBrowserModelKind, DescribesFoldersKnownAndUnknownExtensions) {
    EXPECT_EQ(ArchiveBrowserModel::kind(testing::nodeNamed("docs", true)), "Folder");
    EXPECT_EQ(ArchiveBrowserModel::kind(testing::nodeNamed("README")), "Document");
    // A leading dot alone does not start an extension, so this counts as a name without one.
    EXPECT_EQ(ArchiveBrowserModel::kind(testing::nodeNamed(".bashrc")), "Document");
    EXPECT_EQ(ArchiveBrowserModel::kind(testing::nodeNamed("data.qqzz")), "QQZZ");
    const std::string png = ArchiveBrowserModel::kind(testing::nodeNamed("photo.png"));
    // The text for a known type is not fixed here; it only has to differ from the upper-case
    // extension that unknown types such as "qqzz" fall back to. The next check shows that the
    // extension's case makes no difference.
    EXPECT_NE(png, "PNG");
    EXPECT_EQ(ArchiveBrowserModel::kind(testing::nodeNamed("other.PNG")), png);
}

} // namespace
} // namespace kestro
