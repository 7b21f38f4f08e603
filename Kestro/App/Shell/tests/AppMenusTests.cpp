/*
 * Drives the application's menu commands end to end, with real windows, sheets and archives, and
 * checks what they leave behind: files, job records, focus and rendered pixels. Two job histories
 * are in play: commands on an archive window run through the harness's coordinator and show up in
 * harness.tasks, while Split and Join show up in the tasks of the delegate's environment. Window
 * activation, listings and jobs finish in the event loop, so tests trigger an action, wait for a
 * condition with a deadline, then assert. The mnemonic tests work differently: they collect the
 * Alt letters of a window's visible widgets and expect no letter twice.
 */
#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "App/Commands/EnvironmentCommands.h"
#include "App/Shell/AppDelegate.h"
#include "App/Shell/AppEnvironment.h"
#include "App/Shell/AppMenus.h"
#include "CoordinatorHarness.h"
#include "Features/Browser/ArchiveDocumentController.h"
#include "Features/Browser/ArchiveWindow.h"
#include "Features/Browser/PreviewWindow.h"
#include "Features/Compress/BatchCompressSheetView.h"
#include "Features/Compress/CompressSheetView.h"
#include "Features/Extract/ExtractSheet.h"
#include "Features/Extract/ExtractSheetView.h"
#include "Features/Settings/SettingsPage.h"
#include "Features/Settings/SettingsRootView.h"
#include "Features/Settings/SettingsWindowController.h"
#include "Features/Tasks/TaskCenterWindow.h"
#include "Features/Volumes/JoinSheetView.h"
#include "Features/Volumes/SplitSheetView.h"
#include "KestroCore/L10n.h"
#include "KestroTesting/ScratchFolder.h"
#include "Services/Stores/SettingsStore.h"
#include "Services/Stores/TaskHistoryStore.h"
#include "Shared/DesignSystem/CollapsibleGroup.h"
#include "SheetTestSupport.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using Command = MenuActions::Command;

// The menus over a test-host delegate and a document controller whose jobs run through a coordinator with fakes.
struct AppMenusTest : ::testing::Test {
    // Declared before the delegate because members are built in order and destroyed in reverse:
    // the variable is set before the delegate's constructor runs and is removed after its
    // destructor has ended.
    struct TestHostVariable {
        TestHostVariable() { qputenv(AppDelegate::testHostVariable, ""); }
        ~TestHostVariable() { qunsetenv(AppDelegate::testHostVariable); }
    } variable;
    AppDelegate delegate{LaunchArguments{}};
    testing::ScratchFolder scratch;
    testing::CoordinatorHarness harness;
    // Shares the container and publisher of the harness's store instead of opening a store of its
    // own.
    SettingsStore settings{harness.store.container, harness.store.publisher};
    QTemporaryDir folder;
    // An INI file in the temporary folder keeps the window state of a run away from the user's own
    // settings. It needs the folder above to exist first.
    QSettings state{folder.filePath("state.conf"), QSettings::IniFormat};
    // Jobs started from archive windows go to the harness's coordinator, so tests look for them in
    // harness.tasks and not in the delegate's environment.
    ArchiveDocumentController documents{BrowserJobs::through(harness.coordinator, settings, &ExtractSheet::present),
                                        BrowserDesktop{}, state};
    // A child of the environment.
    EnvironmentCommands *commands = new EnvironmentCommands(delegate.environment());
    AppMenus menus{delegate, commands->commands(), documents, Url::fileUrl(folder.path().toStdString(), true)};

    void SetUp() override {
        // Both archives hold the same single file; they differ just in name, which is what tests
        // use to tell which window a command reached.
        scratch.write("in/notes.txt", "plain notes\n");
        scratch.run("cd in && 7zz a ../first.zip notes.txt && 7zz a ../second.zip notes.txt");
    }
    void TearDown() override {
        // Windows are closed while the controller, the delegate and the menus are still alive,
        // since member destructors run after TearDown.
        for (auto *window : documents.windows()) {
            window->close();
        }
        delete QuickLookController::sharedWindow();
        // Null when a test has shown no settings, so the check is needed.
        if (auto *settingsWindow = delegate.settingsWindow()) {
            settingsWindow->window().close();
        }
    }

    ArchiveWindow &open(const char *name) {
        // Opening and listing are two steps: the awaited task yields the window, and the model
        // reaches its ready state afterwards. Waiting for both lets a test trigger a command at
        // once, without racing the listing.
        const auto result = testing::awaitTask<ArchiveDocumentController::OpenResult>(
            [&] { return documents.openDocument(Url::fileUrl((scratch / name).string())); });
        EXPECT_FALSE(result.error.has_value());
        EXPECT_NE(result.window, nullptr);
        ArchiveWindow *window = result.window;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return window->model().state().kind == ArchiveBrowserModel::State::Kind::ready; }, 30000));
        return *window;
    }
    // Fires the shared action directly, as a menu click or a shortcut would in the end, so no menu
    // has to be opened.
    void trigger(Command command) { menus.actions().action(command).trigger(); }

    // The first shown window of ours, or of a window's children, of the given type.
    template <typename Widget> static Widget *shown() {
        // A top-level window that is itself of the type wins over its children. Otherwise the
        // first matching child stands for that window, and if it is hidden the search goes on with
        // the next window. Null means that nothing suitable is visible yet, which lets callers
        // poll with this function.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *found = qobject_cast<Widget *>(top);
            if (found == nullptr) {
                found = top->findChild<Widget *>();
            }
            if (found != nullptr && found->isVisible()) {
                return found;
            }
        }
        return nullptr;
    }
    // Answers the open panel of a menu command with a file, typed as the user may.
    static void choose(const fs::path &file) {
        QFileDialog *chooser = nullptr;
        // The predicate stores what it finds, so chooser is set once the wait succeeds. A failed
        // ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (chooser = shown<QFileDialog>()) != nullptr; }, 30000));
        // This is the object name of the name field in Qt's own widget dialog; a native file
        // dialog has no such child.
        auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(file.string()));
        // The dialog may be deleted once it is answered. The guarded pointer then turns null, so
        // the wait below ends without touching a dead object.
        const QPointer<QFileDialog> answered(chooser);
        // QFileDialog declares accept as protected, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(chooser, "accept");
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered.isNull() || !answered->isVisible(); }, 30000));
    }
    // Matches the whole button text against the localized string for the key, so the lookup does
    // not depend on the language. Returns null when no button matches.
    static QPushButton *button(QWidget &sheet, const char *key) {
        for (auto *candidate : sheet.findChildren<QPushButton *>()) {
            if (candidate->text() == QString::fromStdString(L10n::string(key))) {
                return candidate;
            }
        }
        return nullptr;
    }
};

// The menu's Split and Join reach their sheets through the open panel and write what the sheets answer.
TEST_F(AppMenusTest, SplitAndJoinFromTheMenuWriteThePartsAndTheWhole) {
    std::string bytes(150 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The pattern repeats every 251 bytes (0, 138, 25, ...), a length that does not divide a
        // 64 KiB part. The second part starts at i = 65536, which is 25 steps into the pattern, so
        // parts joined in the wrong order would not compare equal to the original.
        bytes[i] = static_cast<char>((i * 7919) % 251);
    }
    scratch.write("big.bin", bytes);

    trigger(Command::splitFile);
    choose(scratch / "big.bin");
    SplitSheetView *split = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (split = shown<SplitSheetView>()) != nullptr; }, 30000));
    auto *menu = split->findChild<QComboBox *>();
    // The size field is filled in after the custom entry is selected, so that the typed size is
    // the one in effect.
    menu->setCurrentIndex(menu->findText(QString::fromStdString(L10n::string("compress.volumes.custom"))));
    // 150 KiB at 64K a part gives two full parts and a shorter third, which is why big.bin.003 is
    // looked for below.
    QTest::keyClicks(split->findChild<QLineEdit *>(), "64K");
    button(*split, "split.action")->click();
    // The exact count matters as well as the states: all_of is true for an empty list, so without
    // it the wait could end before the job has been recorded. The split is record one and the join
    // record two.
    const auto ended = [&](std::size_t jobs) {
        const auto &records = delegate.environment().tasks().records();
        return records.size() == jobs &&
               std::ranges::all_of(records, [](const TaskRecord &record) { return !record.state.isActive(); });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(1); }, 30000));
    ASSERT_TRUE(fs::exists(scratch / "big.bin.003"));
    // With the original gone, the comparison at the end can succeed only if the join has written
    // the file anew.
    fs::remove(scratch / "big.bin");

    trigger(Command::joinFiles);
    // The first part is enough: the test names no other one.
    choose(scratch / "big.bin.001");
    JoinSheetView *join = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (join = shown<JoinSheetView>()) != nullptr; }, 30000));
    button(*join, "split.join.action")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(2); }, 30000));
    EXPECT_EQ(testing::readFile(scratch / "big.bin"), bytes);
}

TEST_F(AppMenusTest, ArchiveCommandsActOnTheFrontWindowAndDoNothingWithoutOne) {
    // No archive window is open yet, so these commands have nothing to act on.
    for (const auto command : {Command::extract, Command::extractTo, Command::test}) {
        EXPECT_TRUE(menus.actions().action(command).isEnabled()) << "no menu item is ever disabled";
        trigger(command);
    }
    // Gives anything the commands may have queued a chance to run before the absence of jobs and
    // dialogs is checked.
    QApplication::processEvents();
    EXPECT_TRUE(harness.tasks.records().empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    ArchiveWindow &first = open("first.zip");
    ArchiveWindow &second = open("second.zip");
    // The window opened first comes first, while the other one is newer. A command that simply
    // took the latest window would fail in the first pass.
    for (auto *window : {&first, &second}) {
        QApplication::setActiveWindow(window);
        // Activation is up to the window system and arrives later. Triggering before it has
        // happened would send the command to whichever window was active until then.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 60000));
        // Jobs add up over the two passes: the count goes from 0 to 1, then from 1 to 2. The
        // record at the back is therefore the one this pass started.
        const auto before = harness.tasks.records().size();
        trigger(Command::test);
        ASSERT_TRUE(QTest::qWaitFor([&] { return harness.tasks.records().size() == before + 1; }, 30000));
        // The model has to be idle again before the next pass, so that the two tests do not
        // overlap.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->model().isBusy(); }, 30000));
        EXPECT_EQ(harness.tasks.records().back().name, window == &first ? "first.zip" : "second.zip");
    }
}

// The archive commands' actions are shared by every window's menu bar, so their shortcuts reach them from any window;
// they act only in an active archive window: with Settings or the Task Center in front, Ctrl+E extracts nothing
// behind it.
TEST_F(AppMenusTest, ArchiveShortcutsActOnlyInTheActiveArchiveWindow) {
    ArchiveWindow &archive = open("first.zip");
    delegate.showSettings();
    delegate.showTaskCenter();
    // Two windows that are not archive windows, each put in front of the open archive in turn.
    std::vector<QWidget *> others{&delegate.settingsWindow()->window(), delegate.taskCenterWindow()};
    for (auto *front : others) {
        front->show();
        QApplication::setActiveWindow(front);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == front; }, 60000));
        // What Ctrl+E and Ctrl+T do there: the shared actions of every menu bar.
        trigger(Command::extract);
        trigger(Command::test);
        QApplication::processEvents();
        EXPECT_TRUE(harness.tasks.records().empty()) << front->windowTitle().toStdString();
        // The record list alone could miss work that has begun without a record yet, so the model
        // behind is checked too.
        EXPECT_FALSE(archive.model().isBusy());
    }

    QApplication::setActiveWindow(&archive);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &archive; }, 60000));
    // The counterpart of the loop above: the same action works as soon as the archive is in front.
    // A count of exactly one also shows that none of the earlier triggers was merely delayed.
    trigger(Command::extract);
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.tasks.records().size() == 1; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !archive.model().isBusy(); }, 30000));
}

TEST_F(AppMenusTest, EveryWindowGetsOneMenuBarAndOpenRecentListsOpenedArchives) {
    ArchiveWindow &window = open("first.zip");
    auto *bar = qobject_cast<QMenuBar *>(window.menuWidget());
    ASSERT_NE(bar, nullptr) << "an archive window gets the menu bar as it opens";
    ASSERT_EQ(bar->actions().size(), 4);
    // Compares addresses, not texts: the second menu must hold the shared action itself, since a
    // copy would not follow it.
    EXPECT_EQ(bar->actions()[1]->menu()->actions()[0], &menus.actions().action(Command::extract));
    open("second.zip");
    EXPECT_EQ(window.menuWidget(), bar) << "a window keeps its one menu bar";

    ASSERT_EQ(menus.recents().urls().size(), 2U);
    // The newest archive comes first, so second.zip leads although it was opened last.
    EXPECT_EQ(menus.recents().urls().front(), Url::fileUrl((scratch / "second.zip").string()));
    // Found by position: third entry of the first menu. Reordering that menu means changing the
    // index here.
    QMenu *openRecent = bar->actions()[0]->menu()->actions()[2]->menu();
    ASSERT_NE(openRecent, nullptr);
    // Qt sends this signal just before a menu opens. Emitting it runs whatever fills the menu
    // then, without putting a popup on the screen.
    Q_EMIT openRecent->aboutToShow();
    // At least two, as the menu may carry further entries after the archives.
    ASSERT_GE(openRecent->actions().size(), 2);
    EXPECT_EQ(openRecent->actions()[0]->text(), QStringLiteral("second.zip"));
    EXPECT_EQ(openRecent->actions()[1]->text(), QStringLiteral("first.zip"));

    // A window that is no main window takes the bar at the top of its layout.
    trigger(Command::settings);
    ASSERT_NE(delegate.settingsWindow(), nullptr);
    auto &settingsWindow = delegate.settingsWindow()->window();
    EXPECT_TRUE(settingsWindow.isVisible());
    menus.addMenuBar(settingsWindow);
    auto *settingsBar = settingsWindow.layout()->menuBar();
    ASSERT_NE(settingsBar, nullptr);
    // A second call must leave the existing bar in place, which the unchanged pointer shows.
    menus.addMenuBar(settingsWindow);
    EXPECT_EQ(settingsWindow.layout()->menuBar(), settingsBar);
}

// The letters a window's Alt+letter reaches as the user sees them now: the menu bar's titles, the buttons, the group
// titles and the labels that lead to a control. Qt takes turns between the owners of one letter, so each letter may
// have one owner only.
std::map<int, QStringList> mnemonicOwners(QWidget &window) {
    std::map<int, QStringList> owners;
    const auto note = [&](const QString &text) {
        // Yields Alt plus the marked letter, so "&Open" gives Alt+O, and an empty sequence for a
        // text without a mark. Key and modifier are packed into one integer, which puts texts with
        // the same letter under the same map entry.
        if (const QKeySequence key = QKeySequence::mnemonic(text); !key.isEmpty()) {
            owners[key[0].toCombined()].push_back(text);
        }
    };
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        // Asks whether the widget would show if the window did, so the result does not depend on
        // the window being on screen. Controls of hidden pages and folded sections are left out,
        // and callers must bring those up first.
        if (!widget->isVisibleTo(&window)) {
            continue;
        }
        // The titles of a menu bar are actions and not child widgets, so they are read from the
        // bar.
        if (auto *bar = qobject_cast<QMenuBar *>(widget)) {
            for (QAction *menu : bar->actions()) {
                note(menu->text());
            }
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            note(button->text());
        } else if (auto *group = qobject_cast<QGroupBox *>(widget)) {
            note(group->title());
        } else if (auto *label = qobject_cast<QLabel *>(widget); label != nullptr && label->buddy() != nullptr) {
            note(label->text());
        }
    }
    return owners;
}

// Empty when no letter is shared. Otherwise it has one line for each clash, such as "Alt+O: &Open
// | &Options", so a failed comparison prints the texts that need changing.
std::string sharedMnemonics(QWidget &window) {
    std::string shared;
    for (const auto &[key, texts] : mnemonicOwners(window)) {
        if (texts.size() > 1) {
            shared += QKeySequence(key).toString().toStdString() + ": " +
                      texts.join(QStringLiteral(" | ")).toStdString() + "\n";
        }
    }
    return shared;
}

// Settings and the Task Center carry the menu bar above their own controls: Alt+letter reaches one thing there, and
// on the General page Alt and the Appearance label's letter reaches its list, not a menu.
TEST_F(AppMenusTest, EachAltLetterOfSettingsAndTheTaskCenterHasOneOwner) {
    delegate.showSettings();
    SettingsWindowController &settingsWindow = *delegate.settingsWindow();
    menus.addMenuBar(settingsWindow.window());
    QWidget *bar = settingsWindow.window().layout()->menuBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 30000));
    // The pages are selected one after another because the check skips whatever is not visible.
    // The menu bar takes part in all of them.
    for (SettingsPage page : availableSettingsPages) {
        settingsWindow.select(page);
        EXPECT_EQ(sharedMnemonics(settingsWindow.window()), "") << rawValue(page);
    }
    delegate.showTaskCenter();
    menus.addMenuBar(*delegate.taskCenterWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.taskCenterWindow()->menuWidget()->isVisible(); }, 30000));
    EXPECT_EQ(sharedMnemonics(*delegate.taskCenterWindow()), "");

    // The loop above ends on the last page, so the General page has to be brought back before its
    // label can be found.
    settingsWindow.select(SettingsPage::general);
    QWidget &window = settingsWindow.window();
    QApplication::setActiveWindow(&window);
    // Key events are matched against the shortcuts of the active window, so the key is sent after
    // activation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 60000));
    const QString appearance = QString::fromStdString(L10n::string("settings.general.appearance"));
    QLabel *label = nullptr;
    for (auto *candidate : window.findChildren<QLabel *>()) {
        if (candidate->text() == appearance && candidate->isVisibleTo(&window)) {
            label = candidate;
        }
    }
    ASSERT_NE(label, nullptr);
    ASSERT_NE(label->buddy(), nullptr);
    // The letter is taken from the localized text itself and so stays right when a translation
    // marks another one.
    QTest::keySequence(&window, QKeySequence::mnemonic(appearance));
    // A menu that had taken the letter would have opened as a popup.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), label->buddy());
}

// The sheets as the user sees them with every section opened and every row shown: the compress sheet in both kinds of
// format, encrypted, split and saved to a chosen folder, and for a request from outside; the batch compress sheet;
// the extract sheet for an archive, a selection and several archives from outside; the split sheet at a typed size.
TEST_F(AppMenusTest, EachAltLetterOfTheCompressExtractAndSplitSheetsHasOneOwner) {
    // Nothing exists under these paths. The sheets are shown and searched but not answered, so no
    // job is started on them.
    const std::vector<Url> photos{Url::fileUrl("/nonexistent/Photos", true)};
    const OutsideRequest archives{{Url::fileUrl("/nonexistent/a.zip"), Url::fileUrl("/nonexistent/b.7z")}};
    AppSettings customFolder;
    customFolder.extractDestination = ExtractDestination::custom(Url::fileUrl("/nonexistent/Music", true));
    // The generic parameter lets one empty callback serve sheets whose answers have different
    // types.
    const auto nothing = [](const auto &) {};
    // A deque leaves its elements where they are as more are added at the end, so the reference
    // handed to an earlier sheet stays valid; a vector could move them. It is declared before the
    // sheets and therefore outlives them.
    std::deque<CompressSheetModel> models;
    // The size is 10 GiB; the LL suffix makes the shift 64 bits wide, as the value does not fit
    // into 32.
    SplitSheetModel split(Url::fileUrl("/nonexistent/movie.mkv"), 10LL << 30, std::nullopt);
    split.setPreset(std::nullopt);
    split.setCustomText("64K");
    split.setSaveTarget(SplitSheetModel::SaveTarget::custom);
    split.folderChosen(Url::fileUrl("/nonexistent/Parts", true));
    const auto compressSheet = [&](ArchiveFormat format, bool fromOutside) -> std::unique_ptr<SheetWidget> {
        CompressSheetModel &model = models.emplace_back(photos, AppSettings{}, IgnoreRules{}, true);
        model.setFormat(format);
        // Read after the format is set, so the choice comes from what the model offers for that
        // format. The last entry is taken, which relies on the order of the list.
        model.setEncryption(model.availableEncryptions().back());
        model.setSaveTarget(CompressSheetModel::SaveTarget::custom);
        model.folderChosen(Url::fileUrl("/nonexistent/Archives", true));
        model.setVolumePreset(std::nullopt);
        model.setVolumeCustomText("64K");
        auto sheet = std::make_unique<CompressSheetView>(model, nothing);
        if (fromOutside) {
            sheet->showRequestFromOutside(OutsideRequest{photos});
        }
        return sheet;
    };
    const auto extractSheet = [&](std::optional<std::int64_t> selection, const AppSettings &defaults,
                                  bool fromOutside) -> std::unique_ptr<SheetWidget> {
        auto sheet = std::make_unique<ExtractSheetView>(fromOutside ? "" : "photos.zip", selection, defaults, nothing);
        if (fromOutside) {
            sheet->showRequestFromOutside(archives);
        }
        return sheet;
    };
    std::vector<std::pair<const char *, std::unique_ptr<SheetWidget>>> sheets;
    sheets.emplace_back("compress zip", compressSheet(ArchiveFormat::zip, false));
    sheets.emplace_back("compress 7z", compressSheet(ArchiveFormat::sevenZip, false));
    sheets.emplace_back("compress from outside", compressSheet(ArchiveFormat::sevenZip, true));
    sheets.emplace_back("batch compress", std::make_unique<BatchCompressSheetView>(3, ArchiveFormat::zip,
                                                                                   CompressionLevel::normal, nothing));
    sheets.emplace_back("extract to a chosen folder", extractSheet(std::nullopt, customFolder, false));
    sheets.emplace_back("extract a selection", extractSheet(3, AppSettings{}, false));
    sheets.emplace_back("extract from outside", extractSheet(2, AppSettings{}, true));
    sheets.emplace_back("split", std::make_unique<SplitSheetView>(split, nothing));
    for (const auto &[name, sheet] : sheets) {
        testing::showActive(*sheet);
        // The contents of a folded section would be skipped by the visibility check, so folded
        // sections are opened first. Those already expanded are not clicked.
        for (auto *section : sheet->findChildren<CollapsibleGroup *>()) {
            if (section->isVisibleTo(sheet.get()) && !section->isExpanded()) {
                section->header()->click();
            }
        }
        EXPECT_EQ(sharedMnemonics(*sheet), "") << name;
        // Takes this sheet off the screen before the next one is shown and made active.
        sheet->hide();
    }
}

TEST_F(AppMenusTest, RendersAnArchiveWindowWithItsMenuBar) {
    ArchiveWindow &window = open("first.zip");
    for (const auto &[mode, suffix] :
         {std::pair{AppearanceMode::light, "light"}, std::pair{AppearanceMode::dark, "dark"}}) {
        // Lives for one pass, so the light appearance ends before the dark one begins.
        testing::AppearanceScope appearance(mode);
        // A fixed size keeps the kept pictures comparable from run to run.
        window.resize(720, 420);
        // Grabbing waits until the window is really on screen, and the events processed next let
        // pending layout and style changes settle.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        const auto image = window.grab().toImage();
        // Catches a window that was grabbed without any content drawn.
        EXPECT_FALSE(testing::isFlat(image));
        testing::keepRendering(image, QStringLiteral("menus-archive-window-") + suffix);
    }
}

} // namespace
} // namespace kestro
