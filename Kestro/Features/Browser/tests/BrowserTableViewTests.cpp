/*
 * Drives the archive table as a user would and checks it against a real model and a real settings
 * file; only the listing is faked, and the actions are recorded as strings. The fixture loads
 * three sample entries before it builds the table, so a test starts with the rows docs, photo.png
 * and plain.raw. Tests then change one side (header, selection, keys, mouse or menu) and read the
 * effect from the other: the model, the Qt view or the recorded calls. A second view on the same
 * model and settings shows which column changes are stored.
 */
#include <string>
#include <vector>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include "Base/Concurrency/SpawnOnMain.h"
#include "BrowserTestSupport.h"
#include "Features/Browser/BrowserTableView.h"
#include "KestroCore/ByteCountFormatter.h"

namespace kestro {
namespace {

using testing::listingOfSamples;
using testing::SampleEntry;
using SortColumn = ArchiveBrowserModel::SortColumn;

// The values are the table's column numbers, so their order must match the model's columns. Being
// unscoped, they pass as int to index(), sectionSize() and headerData().
enum Column { name, kind, size, packed, ratio, date };

// Members are destroyed in reverse order: the table goes first, while the model, the settings and
// the call list that its actions write to still exist. Keep it last.
struct TableFixture : ::testing::Test {
    testing::FakeListingFlow lister;
    ArchiveBrowserModel model{Url::fileUrl("/data/a.zip"), testing::jobsListingWith(lister.flow())};
    QTemporaryDir settingsFolder;
    // An INI file in a temporary folder keeps the user's own settings out, and no test sees the
    // columns another one saved.
    QSettings settings{settingsFolder.filePath("kestro.conf"), QSettings::IniFormat};
    std::vector<std::string> calls;
    std::unique_ptr<BrowserTableView> table;

    void SetUp() override {
        // The answer must be queued before load(), because the fake flow takes the front of its
        // queue without checking for an empty one. No sample is named docs: that row comes from
        // the path of docs/readme.txt alone.
        lister.answer(listingOfSamples({
            {.path = "docs/readme.txt", .size = 1500, .packed = 500, .modifiedAt = Date(std::chrono::hours(24 * 400))},
            {.path = "plain.raw", .size = 0},
            {.path = "photo.png", .size = 2000, .packed = 1000, .modifiedAt = Date(std::chrono::hours(24 * 800))},
        }));
        bool done = false;
        // load() is a coroutine, so the event loop has to turn until the flag is set; the table is
        // built only once the rows are there.
        spawnOnMain([&]() -> QCoro::Task<> {
            co_await model.load();
            done = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        table = std::make_unique<BrowserTableView>(model, recordingActions(), settings);
        table->resize(900, 300);
        table->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    }

    // Each action appends its name to calls, followed by the node's path where it gets one, as in
    // "activate docs". The drag actions stay unset here; the drag test adds its own.
    BrowserTableActions recordingActions() {
        const auto record = [this](std::string what) { return [this, what] { calls.push_back(what); }; };
        const auto recordNode = [this](std::string what) {
            return
                [this, what](const EntryTree::Node &node) { calls.push_back(what + " " + std::string(node.path())); };
        };
        return {.activate = recordNode("activate"),
                .goUp = record("goUp"),
                .quickLook = record("quickLook"),
                .showProperties = recordNode("properties"),
                .extractSelection = record("extract"),
                .extractSelectionTo = record("extractTo"),
                .copyName = recordNode("copyName")};
    }

    QString cell(int row, Column column) { return table->model()->index(row, column).data().toString(); }
    // The point is in viewport coordinates, so mouse events that use it must go to
    // table->viewport(), not to the table.
    QPoint rowCentre(int row) { return table->visualRect(table->model()->index(row, name)).center(); }
};

TEST_F(TableFixture, ShowsTheRowsColumnsAndMissingValues) {
    ASSERT_EQ(table->model()->rowCount(), 3);
    EXPECT_EQ(cell(0, name), "docs");
    EXPECT_EQ(cell(0, kind), "Folder");
    // A folder row sums up what lies below it. Its one file has 1500 bytes packed to 500, and 500
    // / 1500 gives the 33% expected below.
    EXPECT_EQ(cell(0, size), QString::fromStdString(ByteCountFormatter::fileStyle(1500)));
    EXPECT_EQ(cell(0, packed), QString::fromStdString(ByteCountFormatter::fileStyle(500)));
    EXPECT_EQ(cell(0, ratio), "33%");
    // A folder the archive does not store has no date; an entry without packed size has no ratio.
    EXPECT_EQ(cell(0, date), "\u2014");
    EXPECT_EQ(cell(2, name), "plain.raw");
    // The sample sets no packed size, which is not the same as zero: its size of 0 is a real
    // value, its packed size is unknown.
    EXPECT_EQ(cell(2, packed), "\u2014");
    EXPECT_EQ(cell(2, ratio), "\u2014");
    // 800 days are the 69,120,000 seconds of photo.png's date. The expected text is in local time,
    // so the cell has to be too.
    EXPECT_EQ(cell(1, date), QDateTime::fromSecsSinceEpoch(800LL * 24 * 3600).toString("yyyy/M/d HH:mm"));
    // The role holds a set of flags that may include a vertical one, so the bit is tested rather
    // than the whole value.
    EXPECT_TRUE(table->model()->index(1, size).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
    EXPECT_EQ(table->model()->headerData(date, Qt::Horizontal).toString(), "Date Modified");
}

// The kinds read as whole words; a width the user gives the column is kept instead.
TEST_F(TableFixture, TheKindColumnFitsItsKindsUntilTheUserArrangesTheColumns) {
    QHeaderView *columns = table->header();
    QString longest;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        if (cell(row, kind).size() > longest.size()) {
            longest = cell(row, kind);
        }
    }
    // The focus frame margin lies on both sides of the text, so it is taken off twice. elidedText
    // returns its input unchanged only if the text fits.
    const int textWidth = columns->sectionSize(kind) - 2 * table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin);
    EXPECT_EQ(table->fontMetrics().elidedText(longest, Qt::ElideMiddle, textWidth), longest);
    // QTreeView makes sizeHintForColumn protected; through the base class it is public and still
    // reaches the override.
    const QAbstractItemView &view = *table;
    EXPECT_GE(columns->sectionSize(kind), view.sizeHintForColumn(kind));

    // The first table is still alive when the next one is built, so the width must be stored as it
    // changes, not when the view closes.
    columns->resizeSection(kind, 70);
    BrowserTableView next(model, recordingActions(), settings);
    EXPECT_EQ(next.header()->sectionSize(kind), 70);
}

TEST_F(TableFixture, KeepsSortAndSelectionInStepBothWays) {
    table->header()->setSortIndicator(packed, Qt::AscendingOrder);
    EXPECT_EQ(model.sortColumn(), SortColumn::packed);
    EXPECT_TRUE(model.sortAscending());
    table->header()->setSortIndicator(packed, Qt::DescendingOrder);
    EXPECT_FALSE(model.sortAscending());
    // By packed size alone, photo.png with 1000 would come before docs with 500. Finding it in row
    // 1 shows that the folder stays on top in descending order too.
    EXPECT_EQ(cell(1, name), "photo.png");

    model.setSortColumn(SortColumn::size);
    EXPECT_EQ(table->header()->sortIndicatorSection(), size);

    // A path that is no row is no selection.
    model.setSelection({"photo.png", "not/a/row"});
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->selectionModel()->selectedRows().front().data().toString(), "photo.png");
    // The unknown path is gone from the model's own selection as well, not just from the table's.
    EXPECT_EQ(model.selection(), ArchiveBrowserModel::Selection{"photo.png"});

    // Control adds the clicked row to the selection; a plain click would replace photo.png.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(0));
    EXPECT_EQ(model.selection(), (ArchiveBrowserModel::Selection{"docs", "photo.png"}));
}

TEST_F(TableFixture, ASelectionReachesTheOtherSideOnceAndOnlyWhenItDiffers) {
    int tableChanges = 0;
    QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, [&] { ++tableChanges; });
    table->selectAll();
    EXPECT_EQ(model.selectedRows(), RowSelection::all(3));
    EXPECT_EQ(tableChanges, 1) << "the model's answer to the table's own change is not pushed back";

    model.setSelection({"photo.png"});
    // Going from three rows to one is a single change. Clearing first and selecting afterwards
    // would count as two and give 3 here.
    EXPECT_EQ(tableChanges, 2);
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->selectionModel()->selectedRows().front().data().toString(), "photo.png");
}

TEST_F(TableFixture, TakesItsOwnKeysAndLeavesTheRestToTheTable) {
    // A null selected means that nothing is selected, and an empty expected means that no recorded
    // action may run.
    struct Case {
        const char *selected;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> expected;
    };
    // The pairs mark the limits: Control+Down opens a folder but not a file, the keypad flag makes
    // no difference to Control+Up, and an added Shift turns Space and Control+Up into keys the
    // table does not take for its actions.
    const std::vector<Case> cases{
        {"docs", Qt::Key_Return, Qt::NoModifier, {"activate docs"}},
        {nullptr, Qt::Key_Return, Qt::NoModifier, {}},
        {nullptr, Qt::Key_Backspace, Qt::NoModifier, {"goUp"}},
        {nullptr, Qt::Key_Space, Qt::NoModifier, {"quickLook"}},
        {nullptr, Qt::Key_Space, Qt::ShiftModifier, {}},
        {nullptr, Qt::Key_Up, Qt::ControlModifier | Qt::KeypadModifier, {"goUp"}},
        {nullptr, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier, {}},
        {"docs", Qt::Key_Down, Qt::ControlModifier, {"activate docs"}},
        {"photo.png", Qt::Key_Down, Qt::ControlModifier, {}},
        {"photo.png", Qt::Key_I, Qt::ControlModifier, {"properties photo.png"}},
    };
    for (const Case &c : cases) {
        calls.clear();
        // The selection is set anew for each case, since a key left to the table may have moved
        // it.
        model.setSelection(c.selected ? ArchiveBrowserModel::Selection{c.selected} : ArchiveBrowserModel::Selection{});
        QTest::keyClick(table.get(), c.key, c.modifiers);
        EXPECT_EQ(calls, c.expected) << c.key << " on " << (c.selected ? c.selected : "nothing");
    }
}

TEST_F(TableFixture, TheRowMenuSelectsTheClickedRowAndIsDisabledWithoutASelection) {
    // Two pixels above the lower edge lies below the three rows, so the menu opens on no row and
    // nothing is selected yet.
    QMenu *empty = table->rowMenu(QPoint(10, table->viewport()->height() - 2));
    ASSERT_EQ(empty->actions().size(), 5);
    for (QAction *item : empty->actions()) {
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    }

    // Neither of these rows is the one clicked next, so the menu has to replace the selection
    // instead of acting on it.
    model.setSelection({"docs", "plain.raw"});
    QMenu *menu = table->rowMenu(rowCentre(1));
    EXPECT_EQ(model.selection(), ArchiveBrowserModel::Selection{"photo.png"});
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    for (QAction *item : menu->actions()) {
        item->trigger();
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"extract", "extractTo", "quickLook", "properties photo.png",
                                               "copyName photo.png"}));
}

// Pressing a row and moving past the drag distance extracts the row for a drag; a drag whose button was let go
// before the row was ready has nowhere to go: its extraction stops at once, and what it wrote is taken away.
TEST_F(TableFixture, DraggingARowExtractsItAndADragLetGoMeanwhileStopsAndDiscardsTheCopy) {
    std::vector<std::string> dragged;
    std::vector<Url> discarded;
    BrowserTableActions actions = recordingActions();
    // Node and stop token are taken by value: they then live in the coroutine's frame and stay
    // valid across each suspension.
    actions.dragOut = [&dragged](EntryTree::Node node, std::stop_token stop) -> QCoro::Task<std::optional<Url>> {
        dragged.emplace_back(node.path());
        // A long extraction: it ends only when stopped, having written part of the row.
        while (!stop.stop_requested()) {
            // Sleeping hands control back to the event loop, without which the release of the
            // button could never arrive.
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        }
        // A URL comes back even after the stop, so there is a copy that must be discarded.
        co_return Url::fileUrl("/copies/" + std::string(node.name()));
    };
    actions.discardDragged = [&discarded](const std::vector<Url> &copies) { discarded = copies; };
    table = std::make_unique<BrowserTableView>(model, std::move(actions), settings);
    table->resize(900, 300);
    table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));

    const QPoint start = rowCentre(1);
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, start);
    // Four pixels stay below Qt's default drag distance of 10; the next move, 40 from the start,
    // passes it.
    QTest::mouseMove(table->viewport(), start + QPoint(4, 0));
    QTest::mouseMove(table->viewport(), start + QPoint(40, 0));
    // The button may be let go only once the extraction runs, or the test would not meet the case
    // it is about.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dragged.empty(); }, 30000));
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, start + QPoint(40, 0));
    // If no stop were requested, the extraction would loop on and this wait would run out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !discarded.empty(); }, 30000));
    EXPECT_EQ(dragged, std::vector<std::string>{cell(1, name).toStdString()});
    EXPECT_EQ(discarded, std::vector<Url>{Url::fileUrl("/copies/" + cell(1, name).toStdString())});
}

TEST_F(TableFixture, DoubleClickActivatesAndTheHeaderMenuHidesOnlyHideableColumnsKeptInTheSettings) {
    // The index is in the size column: a double click activates the row's node whichever cell it
    // hits.
    Q_EMIT table->doubleClicked(table->model()->index(0, size));
    EXPECT_EQ(calls, std::vector<std::string>{"activate docs"});

    QStringList titles;
    for (QAction *item : table->headerMenu()->actions()) {
        titles << item->text();
    }
    EXPECT_EQ(titles, (QStringList{"Kind", "Packed", "Ratio", "Date Modified"}));
    // Position 2 in the menu is Ratio, although its column number is 4, because Name and Size are
    // not offered.
    table->headerMenu()->actions()[2]->trigger();
    EXPECT_TRUE(table->header()->isSectionHidden(ratio));

    BrowserTableView second(model, recordingActions(), settings);
    EXPECT_TRUE(second.header()->isSectionHidden(ratio));
    EXPECT_FALSE(second.header()->isSectionHidden(name));
    // The same item brings the column back, so it must keep its place in the menu while its column
    // is hidden.
    table->headerMenu()->actions()[2]->trigger();
    EXPECT_FALSE(table->header()->isSectionHidden(ratio));
}

} // namespace
} // namespace kestro
