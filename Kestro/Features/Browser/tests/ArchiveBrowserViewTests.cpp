/*
 * Drives an archive browser view over a fake listing flow and checks what the user would see:
 * rows, breadcrumb, status bar, badge, placeholders, encoding picker and volume count. A test
 * first queues an answer on the fake lister, then shows the view, whose first showing asks the
 * model to load; the answer travels through the model's state into the widgets. Later loads are
 * started by hand or by the placeholder's button, again with the answer queued beforehand. Search
 * typing and loading finish on the event loop, so the tests poll for those results with a timeout
 * instead of reading them at once.
 */
#include <string>
#include <vector>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Base/Concurrency/SpawnOnMain.h"
#include "BrowserTestSupport.h"
#include "Features/Browser/ArchiveBrowserView.h"
#include "Features/Browser/BreadcrumbBar.h"
#include "Features/Browser/BrowserPlaceholder.h"
#include "Features/Browser/BrowserTableView.h"
#include "Features/Browser/EntryPropertiesView.h"
#include "Features/Browser/QuickLookController.h"
#include "KestroCore/ByteCountFormatter.h"
#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/KestroColor.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

using testing::listingOfSamples;
using testing::SampleEntry;
using Kind = ArchiveBrowserModel::State::Kind;

// The members are declared in the order they depend on each other: the model takes its flow from
// the lister, the preview controller takes the model, and the view takes both and the settings.
// Destruction runs the other way, so the view goes first and QSettings writes its file while the
// temporary folder still exists. Keep a new member behind whatever it refers to.
struct ViewFixture : ::testing::Test {
    testing::FakeListingFlow lister;
    ArchiveBrowserModel model{Url::fileUrl("/data/Holiday Photos.zip"), testing::jobsListingWith(lister.flow())};
    QuickLookController quickLook{model};
    QTemporaryDir settingsFolder;
    QSettings settings{settingsFolder.filePath("kestro.conf"), QSettings::IniFormat};
    ArchiveBrowserView view{model, quickLook, {}, settings};

    // Five files in two folders and the root. No entry is given for "2024", so that folder exists
    // only through the paths below it, while "2025" has an entry of its own. Several tests rely on
    // the sizes, the names and the resulting row order, so a change here reaches their expected
    // values.
    static ListResult photos() {
        auto listing = listingOfSamples({
            {.path = "2024/beach.jpg",
             .size = 2'400'000,
             .packed = 2'300'000,
             .modifiedAt = Date(std::chrono::hours(475'000))},
            {.path = "2024/notes.txt", .size = 5'200, .packed = 1'900, .modifiedAt = Date(std::chrono::hours(475'100))},
            {.path = "2025", .isDirectory = true},
            {.path = "2025/hike.png",
             .size = 880'000,
             .packed = 870'000,
             .modifiedAt = Date(std::chrono::hours(484'000))},
            {.path = "README.md", .size = 1'200, .packed = 600, .modifiedAt = Date(std::chrono::hours(484'500))},
            {.path = "album.pdf",
             .size = 12'500'000,
             .packed = 11'000'000,
             .modifiedAt = Date(std::chrono::hours(484'600))},
        });
        // Set on the listing as a whole and not on an entry; the encrypted label in the status bar
        // depends on it.
        listing.hasEncryptedEntries = true;
        return listing;
    }

    // Queue the answer before calling this, because showing the view is what sends the request.
    // The wait asks for a request as well as for a state other than loading, since the state alone
    // would not prove that anything was listed. An ASSERT that fails in here leaves this helper
    // but not the test that called it.
    void showAndLoad() {
        view.resize(820, 460);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return model.state().kind != Kind::loading && !lister.requests.empty(); }, 30000));
    }
    // Reads the titles from the buttons themselves, in order from the archive to the current
    // folder, so it tests what is displayed and not the model's own path.
    std::vector<QString> crumbs() {
        std::vector<QString> titles;
        for (QToolButton *item : view.breadcrumb()->items()) {
            titles.push_back(item->text());
        }
        return titles;
    }
};

TEST_F(ViewFixture, ListsOnFirstShowAndFollowsFoldersSearchAndScope) {
    lister.answer(photos());
    showAndLoad();
    EXPECT_EQ(lister.requests.size(), 1U);
    ASSERT_TRUE(view.isShowingTable());
    // Loading has selected the first row. With the selection cleared the status bar gives the
    // totals of the listing.
    model.setSelection({});
    // The count is of files and leaves out the folders 2024 and 2025. The bytes are the unpacked
    // sizes: 2,400,000 + 5,200 + 880,000 + 1,200 + 12,500,000 = 15,786,400.
    EXPECT_EQ(view.statusLabel()->text(),
              QString::fromStdString("5 items, " + ByteCountFormatter::fileStyle(15'786'400)));
    EXPECT_EQ(view.formatBadge()->text(), "ZIP");
    EXPECT_TRUE(view.encryptedLabel()->isVisibleTo(&view));
    EXPECT_EQ(crumbs(), std::vector<QString>{"Holiday Photos.zip"});

    // Folders sort before files, so the front node is the folder 2024.
    model.enter(*model.visibleNodes().front());
    EXPECT_EQ(crumbs(), (std::vector<QString>{"Holiday Photos.zip", "2024"}));
    // The search waits for a pause in the typing, then searches once.
    QTest::keyClicks(view.searchField(), "zzz");
    // Read directly after the last key, while the pause is still running: the model must not have
    // seen any of the text yet.
    EXPECT_EQ(model.searchText(), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.searchText() == "zzz"; }, 30000));
    // While a search is on, the breadcrumb shrinks to the archive's name, although the model keeps
    // its current folder. That is why clearing the field further down brings back two crumbs
    // without entering 2024 again.
    EXPECT_EQ(crumbs(), std::vector<QString>{"Holiday Photos.zip"});
    EXPECT_FALSE(view.isShowingTable());
    EXPECT_TRUE(view.placeholder()->title()->text().contains("zzz"));

    view.searchField()->clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.isShowingTable(); }, 30000));
    EXPECT_EQ(crumbs().size(), 2U);
    // The first crumb stands for the root, whose directory is the empty string.
    view.breadcrumb()->items()[0]->click();
    EXPECT_EQ(model.currentDirectory(), "");

    // The shortcut changes where a search looks and leaves the search text as it was, here empty.
    QTest::keySequence(&view, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));
    EXPECT_EQ(model.searchScope(), ArchiveBrowserModel::SearchScope::wholeArchive);
    EXPECT_EQ(model.searchText(), "");

    model.setSelection({"README.md"});
    // The properties view is reached through a pointer that may be null, so its existence is
    // asserted before its visibility is read.
    QTest::keyClick(view.table(), Qt::Key_I, Qt::ControlModifier);
    ASSERT_NE(view.properties(), nullptr);
    EXPECT_TRUE(view.properties()->isVisible());
}

// A new listing answers the keyboard at once: its first row is selected, Return opens it, Ctrl+F goes to the search
// field.
TEST_F(ViewFixture, TheFirstRowIsSelectedAndCtrlFGoesToTheSearchField) {
    lister.answer(photos());
    showAndLoad();
    ASSERT_TRUE(view.isShowingTable());
    // Asks the view for its focus child, which Qt remembers even when the window is not the active
    // one; the application's focus widget would depend on the window manager.
    ASSERT_EQ(view.focusWidget(), view.table());
    ASSERT_EQ(model.selectedNodes().size(), 1U);
    EXPECT_EQ(model.selectedNodes().front().path(), "2024");
    QTest::keyClick(view.table(), Qt::Key_Return);
    EXPECT_EQ(model.currentDirectory(), "2024");

    QTest::keySequence(view.table(), QKeySequence::Find);
    EXPECT_EQ(view.focusWidget(), view.searchField());
}

// Search results answer the keyboard as a folder does: their first row is selected, and Down in the search field
// goes into them at once, without waiting for the pause in the typing.
TEST_F(ViewFixture, ASearchSelectsItsFirstRowAndDownFromTheFieldEntersTheResults) {
    lister.answer(photos());
    showAndLoad();
    model.setSearchScope(ArchiveBrowserModel::SearchScope::wholeArchive);
    // A choice made before the search. It must give way to the first result, or Down would carry
    // on from a row that is no longer listed.
    model.setSelection({"README.md"});
    view.searchField()->setFocus();
    QTest::keyClicks(view.searchField(), "2024");
    // Pressed with the typing pause still running. The key has to apply the text, fill the table
    // and move the focus before it returns, which is why the checks below do not poll.
    QTest::keyClick(view.searchField(), Qt::Key_Down);

    EXPECT_EQ(model.searchText(), "2024");
    EXPECT_EQ(view.focusWidget(), view.table());
    ASSERT_EQ(model.selectedNodes().size(), 1U);
    EXPECT_EQ(model.selectedNodes().front().path(), "2024/beach.jpg");
    // The table keeps a selection model of its own, so it is compared as well as the archive
    // model. Row 0 under the root index is 2024/beach.jpg.
    EXPECT_TRUE(view.table()->selectionModel()->isRowSelected(0, {}));
    EXPECT_EQ(view.statusLabel()->text().toStdString(), L10n::format("browser.status.searchResults %lld", {2}))
        << "the row selected for the keyboard is no choice of the user's";
    // Now the key goes to the table and steps from row 0 to row 1, which shows that the current
    // row was set along with the selection.
    QTest::keyClick(view.table(), Qt::Key_Down);
    ASSERT_EQ(model.selectedNodes().size(), 1U);
    EXPECT_EQ(model.selectedNodes().front().path(), "2024/notes.txt");
}

// Every folder the user arrives at answers the keyboard as a new window does: entering one selects its first row,
// going up selects the folder just left, and the arrows step on from the selected row.
TEST_F(ViewFixture, EnteringAFolderSelectsItsFirstRowAndGoingUpTheFolderLeft) {
    lister.answer(photos());
    showAndLoad();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    BrowserTableView *table = view.table();
    // Copies the paths into strings, so each comparison works on a snapshot that a later key press
    // cannot change.
    const auto selected = [&] {
        std::vector<std::string> paths;
        for (const EntryTree::Node &node : model.selectedNodes()) {
            paths.emplace_back(node.path());
        }
        return paths;
    };
    using Paths = std::vector<std::string>;

    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_EQ(model.currentDirectory(), "2024");
    EXPECT_EQ(selected(), Paths{"2024/beach.jpg"});
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(selected(), Paths{"2024/notes.txt"});

    // Alt+Up leaves 2024, and that folder becomes the selected row at the root. Down then has to
    // reach 2025; had only the selection been set and not the current row, the step would start
    // somewhere else.
    QTest::keyClick(table, Qt::Key_Up, Qt::AltModifier);
    ASSERT_EQ(model.currentDirectory(), "");
    EXPECT_EQ(selected(), Paths{"2024"});
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(selected(), Paths{"2025"});

    // The root's rows are 2024, 2025, album.pdf and README.md, so row 1 is 2025. The point is in
    // viewport coordinates, hence the clicks are sent to the viewport and not to the table.
    const QPoint row = table->visualRect(table->model()->index(1, 0)).center();
    // A double click starts with a press, as it does on a real display.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row);
    ASSERT_EQ(model.currentDirectory(), "2025");
    EXPECT_EQ(selected(), Paths{"2025/hike.png"});
    // Backspace is a second way up and must select the folder left just as Alt+Up does.
    QTest::keyClick(table, Qt::Key_Backspace);
    EXPECT_EQ(selected(), Paths{"2025"});

    // Return enters 2025 again, so that the breadcrumb, the third way up, is tried from the same
    // place.
    QTest::keyClick(table, Qt::Key_Return);
    view.breadcrumb()->items()[0]->click();
    ASSERT_EQ(model.currentDirectory(), "");
    EXPECT_EQ(selected(), Paths{"2025"});
}

// Takes one view through its row-less states in turn. Case 0 comes from the first showing; its
// button requests case 1, and the button of case 1 requests case 2. The order of the cases
// therefore matters: a case's retry flag is both an expectation and the way to the next case.
TEST_F(ViewFixture, ShowsAPlaceholderForEachStateWithoutRows) {
    struct Case {
        BrowserListingOutcome outcome;
        QString title;
        bool retry;
    };
    std::vector<Case> cases;
    // A password prompt dismissed: its action asks again.
    cases.push_back({std::nullopt, "Archive not opened", true});
    cases.push_back({ArchiveError::wrongPassword(),
                     QString::fromStdString(ArchiveError::wrongPassword().errorDescription()), true});
    cases.push_back({BrowserListing{std::make_shared<const ListResult>(listingOfSamples({})), std::nullopt},
                     "This archive is empty", false});
    lister.answers.push_back(cases[0].outcome);
    showAndLoad();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (i > 0) {
            lister.answers.push_back(cases[i].outcome);
            // Taken before the click, so that the wait sees the new request and is not satisfied
            // by an earlier one. The events processed after it let the answer arrive in the
            // placeholder.
            const auto before = lister.requests.size();
            if (cases[i - 1].retry) {
                view.placeholder()->actionButton()->click();
            } else {
                spawnOnMain([this]() -> QCoro::Task<> { co_await model.load(); });
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return lister.requests.size() > before; }, 30000));
            QCoreApplication::processEvents();
        }
        EXPECT_FALSE(view.isShowingTable()) << i;
        EXPECT_EQ(view.placeholder()->title()->text(), cases[i].title) << i;
        // Asked relative to the placeholder, so the result tells whether the button itself was
        // hidden and does not depend on the widgets around it.
        EXPECT_EQ(view.placeholder()->actionButton()->isVisibleTo(view.placeholder()), cases[i].retry) << i;
        if (i == 0) {
            EXPECT_EQ(view.placeholder()->actionButton()->text().toStdString(),
                      L10n::string("browser.cancelled.action"));
            for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
                const testing::AppearanceScope appearance(mode);
                // A change of appearance reaches widgets as events; they are handled before the
                // picture is taken.
                QCoreApplication::processEvents();
                testing::keepRendering(view.grab().toImage(), mode == AppearanceMode::light
                                                                  ? "browser-not-opened-light"
                                                                  : "browser-not-opened-dark");
            }
        }
    }
}

TEST_F(ViewFixture, ASearchCountsItsRowsAndNamesTheFolderOfEachResultFromTheWholeArchive) {
    lister.answer(photos());
    showAndLoad();
    // The counts of a search stand in the status bar when no row is selected.
    model.setSelection({});
    // Reads column 0 from the table's model in row order, so it checks the sorting and the
    // displayed text together.
    const auto nameCells = [&] {
        std::vector<QString> cells;
        const QAbstractItemModel &rows = *view.table()->model();
        for (int row = 0; row < rows.rowCount(); ++row) {
            cells.push_back(rows.index(row, 0).data().toString());
        }
        return cells;
    };
    model.setSearchText("2024");
    EXPECT_EQ(view.statusLabel()->text(),
              QString::fromStdString(L10n::format("browser.status.searchResults %lld", {1})))
        << "of this folder's level only the folder itself";
    // In the whole archive the two files below 2024 match by their path, and the folder itself is
    // not among the rows, so the count goes from 1 to 2. The name cells then hold the full path,
    // without which results from different folders could not be told apart.
    model.setSearchScope(ArchiveBrowserModel::SearchScope::wholeArchive);
    EXPECT_EQ(view.statusLabel()->text(),
              QString::fromStdString(L10n::format("browser.status.searchResults %lld", {2})));
    EXPECT_EQ(nameCells(), (std::vector<QString>{"2024/beach.jpg", "2024/notes.txt"}));
    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        const testing::AppearanceScope appearance(mode);
        QCoreApplication::processEvents();
        testing::keepRendering(view.grab().toImage(),
                               mode == AppearanceMode::light ? "browser-search-light" : "browser-search-dark");
    }
    model.setSearchText("");
    // Folders come first, and the names are not ordered by their bytes: "album.pdf" stands before
    // "README.md" although a capital R has the lower code.
    EXPECT_EQ(nameCells(), (std::vector<QString>{"2024", "2025", "album.pdf", "README.md"}));
}

// A placeholder's texts are never cut by the layout, however wide the window: each label is as tall as its wrapped
// lines.
TEST_F(ViewFixture, APlaceholderShowsItsMessageWhole) {
    // Compares each visible label's height with the height its text needs at its present width.
    // Two window widths are used because the text wraps differently at each; the events in between
    // let the layout settle. A hidden label passes, as it has nothing to cut.
    const auto expectWhole = [&](const char *what) {
        for (const int width : {640, 1000}) {
            view.resize(width, 400);
            QCoreApplication::processEvents();
            ASSERT_FALSE(view.isShowingTable()) << what;
            for (const QLabel *label : {view.placeholder()->title(), view.placeholder()->description()}) {
                EXPECT_TRUE(!label->isVisible() || label->height() >= label->heightForWidth(label->width()))
                    << what << " at " << width << ": " << label->text().toStdString();
            }
        }
    };
    // Queue the answer first. Directly after the start the state may still be the one of the
    // previous load, so the wait also requires that the queued answer has been taken.
    const auto reload = [&] {
        spawnOnMain([this]() -> QCoro::Task<> { co_await model.load(); });
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return lister.answers.empty() && model.state().kind != Kind::loading; }, 30000));
    };
    lister.answers.push_back(ArchiveError::damaged(DamageReason::unexpectedEOF));
    showAndLoad();
    expectWhole("a damaged archive");
    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        const testing::AppearanceScope appearance(mode);
        QCoreApplication::processEvents();
        testing::keepRendering(view.grab().toImage(),
                               mode == AppearanceMode::light ? "browser-damaged-light" : "browser-damaged-dark");
    }
    lister.answer(listingOfSamples({}));
    reload();
    expectWhole("an empty archive");
    lister.answer(photos());
    reload();
    // Set on the model and not typed, so there is no pause to wait for and the placeholder can be
    // checked straight away.
    model.setSearchText("a name that no entry of this archive has anywhere");
    expectWhole("a search without results");
}

TEST_F(ViewFixture, RendersTheListingLightAndDark) {
    lister.answer(photos());
    showAndLoad();
    model.setSelection({"album.pdf"});
    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        const testing::AppearanceScope appearance(mode);
        QCoreApplication::processEvents();
        const QImage image = view.grab().toImage();
        EXPECT_FALSE(testing::isFlat(image));
        testing::keepRendering(image, mode == AppearanceMode::light ? "browser-light" : "browser-dark");
    }
}

// A listing that stepped over damage is still shown, and the status bar says that items may be missing.
TEST_F(ViewFixture, ADamagedListingIsShownAndSaysItemsMayBeMissing) {
    // The same entries as in a sound listing, differing in the one flag, so whatever changes in
    // the view comes from that flag.
    auto damaged = photos();
    damaged.steppedOverDamage = true;
    lister.answer(damaged);
    showAndLoad();
    ASSERT_TRUE(view.isShowingTable());
    EXPECT_TRUE(view.damageLabel()->isVisibleTo(&view));
    EXPECT_EQ(view.damageLabel()->text(), QString::fromStdString(L10n::string("browser.status.damaged")));
    EXPECT_EQ(view.damageLabel()->palette().color(QPalette::WindowText), KestroColor::danger());
    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        const testing::AppearanceScope appearance(mode);
        QCoreApplication::processEvents();
        const QImage image = view.grab().toImage();
        EXPECT_FALSE(testing::isFlat(image));
        testing::keepRendering(image, mode == AppearanceMode::light ? "browser-damaged-light" : "browser-damaged-dark");
    }

    // A second listing without the flag must take the notice away again. The state is already
    // ready from the first load, so the emptied answer queue is what shows that the new listing
    // was taken.
    lister.answer(photos());
    spawnOnMain([this]() -> QCoro::Task<> { co_await model.load(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return lister.answers.empty() && model.state().kind == Kind::ready; }, 30000));
    EXPECT_FALSE(view.damageLabel()->isVisibleTo(&view));
}

// The format badge's tint is taken from the scheme in effect, also after the desktop switched.
TEST_F(ViewFixture, TheFormatBadgeFollowsASwitchBetweenLightAndDark) {
    lister.answer(photos());
    showAndLoad();
    // Dark is followed by light, so at least one step is a real switch whichever scheme the test
    // run started in.
    for (const auto mode : {AppearanceMode::dark, AppearanceMode::light}) {
        const testing::AppearanceScope appearance(mode);
        // Read inside the scope, so the expected colour belongs to the scheme just set. The badge
        // uses that colour's red, green and blue with a fixed alpha of 38.
        const QColor tint = KestroColor::text3();
        EXPECT_TRUE(view.formatBadge()->styleSheet().contains(
            QStringLiteral("rgba(%1, %2, %3, 38)").arg(tint.red()).arg(tint.green()).arg(tint.blue())))
            << view.formatBadge()->styleSheet().toStdString();
    }
}

// A part copied in after the set failed for want of it counts on Retry: the folder is read again.
TEST(ArchiveBrowserViewVolumes, RetryReadsTheFolderAgain) {
    QTemporaryDir folder;
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. Empty is enough, since the fake lister answers without reading; what counts
    // is which names are in the folder.
    for (const char *name : {"set.7z.001", "set.7z.003"}) {
        QFile(folder.filePath(name)).open(QIODevice::WriteOnly);
    }
    testing::FakeListingFlow lister;
    // Answers are used up in order: the failure goes to the first showing, the listing to the
    // retry.
    lister.answers.emplace_back(ArchiveError::missingVolume({"set.7z.002"}));
    lister.answer(listingOfSamples({{.path = "notes.txt", .size = 12}}));
    QTemporaryDir settingsFolder;
    QSettings settings{settingsFolder.filePath("kestro.conf"), QSettings::IniFormat};
    ArchiveBrowserModel model{Url::fileUrl(folder.filePath("set.7z.001").toStdString()),
                              testing::jobsListingWith(lister.flow())};
    QuickLookController quickLook{model};
    ArchiveBrowserView view{model, quickLook, {}, settings};
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.state().kind == Kind::failed; }, 30000));

    // The missing part appears while the failure is on screen. If the set found at opening were
    // reused, the second request would still carry two files.
    QFile(folder.filePath("set.7z.002")).open(QIODevice::WriteOnly);
    view.placeholder()->actionButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.state().kind == Kind::ready; }, 30000));
    ASSERT_EQ(lister.requests.size(), 2U);
    // The second request is the one made by Retry. It must hold a complete set with three files,
    // 001 to 003, and the label then counts them in a colour other than the danger colour.
    ASSERT_TRUE(lister.requests[1].source.volumeSet);
    EXPECT_TRUE(lister.requests[1].source.volumeSet->isComplete());
    EXPECT_EQ(lister.requests[1].source.urls.size(), 3U);
    EXPECT_EQ(view.volumeLabel()->text(), QString::fromStdString(L10n::format("browser.status.volumes %lld", {3})));
    EXPECT_NE(view.volumeLabel()->palette().color(QPalette::WindowText), KestroColor::danger());
}

} // namespace
} // namespace kestro

namespace kestro {
namespace {

// The picker appears only for guessed names, names its detected encoding, and follows the model's choice.
TEST_F(ViewFixture, OffersTheEncodingPickerOnlyForGuessedNames) {
    auto plain = photos();
    lister.answer(plain);
    showAndLoad();
    EXPECT_FALSE(view.encodingPicker()->isVisibleTo(&view));

    auto guessed = photos();
    // Only the verdict differs from the plain listing. The guessed flag brings the picker up, and
    // the encoding gives the name shown in its automatic item.
    guessed.encodingVerdict.encoding = NameEncoding::shiftJIS;
    guessed.encodingVerdict.wasGuessed = true;
    lister.answer(guessed);
    spawnOnMain([this]() -> QCoro::Task<> {
        auto loading = model.load();
        co_await loading;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.encodingPicker()->isVisibleTo(&view); }, 30000));
    QComboBox *picker = view.encodingPicker();
    EXPECT_EQ(picker->itemText(ArchiveBrowserView::automaticEncodingItem),
              QString::fromStdString(L10n::format("browser.encoding.automatic %@", {std::string("Shift-JIS")})));
    const int gb18030 = picker->findText("GB18030");
    ASSERT_GE(gb18030, 0);
    // Changing the index from code does not make QComboBox emit activated, which it keeps for a
    // user's choice, so the signal is emitted by hand.
    picker->setCurrentIndex(gb18030);
    Q_EMIT picker->activated(gb18030);
    EXPECT_EQ(model.manualEncoding(), NameEncoding::gb18030);
    // The index still stands on GB18030 when this is emitted. That it ends on the automatic item
    // shows that the view moves the picker to follow the model.
    Q_EMIT picker->activated(ArchiveBrowserView::automaticEncodingItem);
    EXPECT_EQ(model.manualEncoding(), std::nullopt);
    EXPECT_EQ(picker->currentIndex(), ArchiveBrowserView::automaticEncodingItem);
}

TEST(ArchiveBrowserViewVolumes, CountsTheVolumesAndNamesMissingOnesInTheDangerColour) {
    QTemporaryDir folder;
    for (const char *name : {"set.7z.001", "set.7z.003", "whole.7z"}) {
        QFile(folder.filePath(name)).open(QIODevice::WriteOnly);
    }
    testing::FakeListingFlow lister;
    QTemporaryDir settingsFolder;
    QSettings settings{settingsFolder.filePath("kestro.conf"), QSettings::IniFormat};
    // Parts 001 and 003 are there and 002 is not, so one volume is missing; whole.7z belongs to no
    // set and gets an empty, hidden label. The view is not shown and no answer is queued, so the
    // label has to be filled from the folder when the view is made and not from a listing.
    for (const auto &[name, text] : std::vector<std::pair<QString, QString>>{
             {"set.7z.001", QString::fromStdString(L10n::format("browser.status.volumesMissing %lld", {1}))},
             {"whole.7z", QString()}}) {
        ArchiveBrowserModel model{Url::fileUrl(folder.filePath(name).toStdString()),
                                  testing::jobsListingWith(lister.flow())};
        QuickLookController quickLook{model};
        ArchiveBrowserView view{model, quickLook, {}, settings};
        EXPECT_EQ(view.volumeLabel()->isVisibleTo(&view), !text.isEmpty()) << name.toStdString();
        EXPECT_EQ(view.volumeLabel()->text(), text);
        if (!text.isEmpty()) {
            EXPECT_EQ(view.volumeLabel()->palette().color(QPalette::WindowText), KestroColor::danger());
        }
    }
}

} // namespace
} // namespace kestro
