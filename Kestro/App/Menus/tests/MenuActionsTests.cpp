/*
 * Drives the menus from the outside: a test triggers an action, sends a key or renders a menu,
 * then reads the effect from the recorder, the recent list, the captured log or the picture. The
 * fixture gives each test its own temporary container, recorder, list and actions, so nothing
 * carries over from one test to the next. Persistence is checked by building a second list over
 * the same container.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Menus/AppInfo.h"
#include "App/Menus/MenuActions.h"
#include "App/Menus/MenuCommands.h"
#include "App/Menus/RecentDocuments.h"
#include "KestroCore/L10n.h"
#include "KestroSupport/Log.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

using Command = MenuActions::Command;

// Records each command by name; opening a recent document fails when told to.
class RecordingCommands : public MenuCommands {
public:
    // Method names in the order they were called. Opening a recent document is not noted here but
    // in `openedRecents`.
    std::vector<std::string> calls;
    std::vector<Url> openedRecents;
    std::vector<QUrl> browsed;
    // What openRecentDocument answers; empty means that the opening succeeded.
    std::optional<LoggedError> openError;

    void showSettings() override { calls.emplace_back("showSettings"); }
    void newArchive() override { calls.emplace_back("newArchive"); }
    void openDocument() override { calls.emplace_back("openDocument"); }
    // The URL comes by value, so the coroutine frame owns it however long the caller keeps its
    // own.
    QCoro::Task<std::optional<LoggedError>> openRecentDocument(Url url) override {
        openedRecents.push_back(url);
        co_return openError;
    }
    void splitFromMenu() override { calls.emplace_back("splitFromMenu"); }
    void joinFromMenu() override { calls.emplace_back("joinFromMenu"); }
    void extractArchive() override { calls.emplace_back("extractArchive"); }
    void extractArchiveTo() override { calls.emplace_back("extractArchiveTo"); }
    void testArchive() override { calls.emplace_back("testArchive"); }
    void showTaskCenter() override { calls.emplace_back("showTaskCenter"); }
    void openInBrowser(const QUrl &url) override {
        calls.emplace_back("openInBrowser");
        browsed.push_back(url);
    }
    void quit() override { calls.emplace_back("quit"); }
};

class MenuActionsTest : public ::testing::Test {
protected:
    Url container() const { return Url::fileUrl(folder.path().toStdString(), true); }

    // The visible layout as plain strings, a separator as "-", so that one comparison covers
    // titles, order and grouping.
    static std::vector<QString> titles(const QMenu &menu) {
        std::vector<QString> result;
        for (const auto *action : menu.actions()) {
            result.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        return result;
    }
    static QString text(const char *key) { return QString::fromStdString(L10n::string(key)); }

    // The order of these members matters: `recents` reads the folder while it is constructed, and
    // `actions` is built from the two before it. Destruction runs backwards, so the folder is
    // removed last.
    QTemporaryDir folder;
    RecordingCommands commands;
    RecentDocuments recents{container()};
    MenuActions actions{commands, recents};
};

// One row per command ties together its title, its shortcut and the method it must reach.
TEST_F(MenuActionsTest, EveryCommandIsEnabledAndForwardsWithItsShortcut) {
    struct Case {
        Command command;
        const char *titleKey;
        QKeySequence shortcut;
        const char *call;
    };
    const std::vector<Case> cases{
        {Command::settings, "menu.settings", QKeySequence(QStringLiteral("Ctrl+,")), "showSettings"},
        {Command::newArchive, "menu.newArchive", QKeySequence(QStringLiteral("Ctrl+K")), "newArchive"},
        {Command::open, "menu.open", QKeySequence(QStringLiteral("Ctrl+O")), "openDocument"},
        {Command::splitFile, "menu.splitFile", QKeySequence(QStringLiteral("Ctrl+Shift+S")), "splitFromMenu"},
        {Command::joinFiles, "menu.joinFiles", QKeySequence(QStringLiteral("Ctrl+Shift+J")), "joinFromMenu"},
        {Command::extract, "menu.extract", QKeySequence(QStringLiteral("Ctrl+E")), "extractArchive"},
        {Command::extractTo, "menu.extractTo", QKeySequence(QStringLiteral("Ctrl+Shift+E")), "extractArchiveTo"},
        {Command::test, "menu.test", QKeySequence(QStringLiteral("Ctrl+T")), "testArchive"},
        {Command::taskCenter, "menu.taskCenter", QKeySequence(QStringLiteral("Ctrl+Shift+T")), "showTaskCenter"},
        {Command::website, "menu.help.website", QKeySequence(), "openInBrowser"},
        {Command::quit, "menu.quit", QKeySequence(QStringLiteral("Ctrl+Q")), "quit"},
    };
    // A command that is counted in commandCount but has no row here stops the test.
    ASSERT_EQ(cases.size(), MenuActions::commandCount);
    for (const auto &[command, titleKey, shortcut, call] : cases) {
        SCOPED_TRACE(titleKey);
        auto &action = actions.action(command);
        EXPECT_EQ(action.text(), text(titleKey));
        EXPECT_EQ(action.shortcut(), shortcut);
        EXPECT_TRUE(action.isEnabled());
        // Emptied for each row, so the comparison below demands exactly one call, not merely that
        // the right one is among them.
        commands.calls.clear();
        action.trigger();
        EXPECT_EQ(commands.calls, std::vector<std::string>{call});
    }
    // `browsed` is not emptied between rows: the whole loop must have opened one address, from the
    // website row.
    EXPECT_EQ(commands.browsed, std::vector<QUrl>{AppInfo::websiteURL()});
    EXPECT_EQ(AppInfo::websiteURL().path(), QStringLiteral("/kestro/"));
    EXPECT_EQ(AppInfo::websiteURL().scheme(), QStringLiteral("https"));
}

TEST_F(MenuActionsTest, EveryWindowsMenuBarSharesTheActionsAndHasNoSaveCommands) {
    QMainWindow first;
    QMainWindow second;
    first.setMenuBar(actions.makeMenuBar(&first));
    second.setMenuBar(actions.makeMenuBar(&second));

    const auto menus = first.menuBar()->actions();
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(menus[0]->text(), text("menu.file"));
    EXPECT_EQ(
        titles(*menus[0]->menu()),
        (std::vector<QString>{text("menu.newArchive"), text("menu.open"), text("menu.openRecent"), QStringLiteral("-"),
                              text("menu.splitFile"), text("menu.joinFiles"), QStringLiteral("-"),
                              text("menu.settings"), QStringLiteral("-"), text("menu.quit")}));
    EXPECT_EQ(titles(*menus[1]->menu()),
              (std::vector<QString>{text("menu.extract"), text("menu.extractTo"), text("menu.test")}));
    EXPECT_EQ(titles(*menus[2]->menu()), std::vector<QString>{text("menu.taskCenter")});
    EXPECT_EQ(titles(*menus[3]->menu()), std::vector<QString>{text("menu.help.website")});
    // Compares addresses, not titles: the second window's menu holds the very same QAction, so a
    // change of its state shows in both windows.
    EXPECT_EQ(second.menuBar()->actions()[1]->menu()->actions()[0], &actions.action(Command::extract));

    // The shortcut works in whichever window is active.
    second.show();
    second.activateWindow();
    // Qt matches a window's shortcuts only while that window is active, and activation arrives
    // through the event loop, so the key is sent after waiting for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    QTest::keyClick(&second, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    // A single entry also shows that sitting in two menu bars does not make the action run twice.
    EXPECT_EQ(commands.calls, std::vector<std::string>{"showTaskCenter"});
}

TEST_F(MenuActionsTest, OpenRecentListsTheDocumentsAndClearsAtOnce) {
    QWidget window;
    // Declared after `window`, so the menu is destroyed first.
    std::unique_ptr<QMenu> menu(actions.makeOpenRecentMenu(&window));
    EXPECT_TRUE(menu->actions().isEmpty()) << "no separator and no clear item without documents";

    recents.note(Url::fileUrl("/home/user/old.zip"));
    recents.note(Url::fileUrl("/home/user/Tom & Jerry.7z"));
    // Qt emits this just before a menu pops up; emitting it by hand refreshes the entries without
    // showing anything.
    Q_EMIT menu->aboutToShow();
    // Newest first, by file name alone. The ampersand is doubled because Qt takes a single one in
    // an action's text as the mark of a mnemonic.
    EXPECT_EQ(titles(*menu), (std::vector<QString>{QStringLiteral("Tom && Jerry.7z"), QStringLiteral("old.zip"),
                                                   QStringLiteral("-"), text("menu.clearRecent")}));

    menu->actions().last()->trigger();
    EXPECT_TRUE(recents.urls().empty());
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(menu->actions().isEmpty());
    // A second list over the same container reads the file afresh, so this checks what was
    // written, not what is in memory.
    EXPECT_TRUE(RecentDocuments(container()).urls().empty()) << "the clearing is kept";
}

TEST_F(MenuActionsTest, ChosenRecentDocumentOpensAndAFailureIsLogged) {
    ScopedLogCapture log;
    const auto moved = Url::fileUrl("/home/user/moved.zip");
    // Noted before the menu is made, and aboutToShow is not emitted here: this test relies on the
    // menu being filled when it is created.
    recents.note(moved);
    QWidget window;
    std::unique_ptr<QMenu> menu(actions.makeOpenRecentMenu(&window));
    commands.openError = LoggedError{"CocoaError", "cocoa", 4};

    menu->actions().first()->trigger();

    // The error comes back through a coroutine, so the log line may follow only after the trigger
    // has returned; the wait gives up after 60 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.sink().contains("Open recent failed"); }, 60000));
    EXPECT_EQ(commands.openedRecents, std::vector<Url>{moved});
    EXPECT_TRUE(log.sink().contains("Open recent failed: CocoaError cocoa#4"));
}

// Noting 0 to 11 pushes out 0 and 1 and leaves 11 down to 2. Noting 5 again moves it to the front:
// 5, 11, 10, 9, 8, 7, 6, 4, 3, 2, so index 9 is 2.
TEST_F(MenuActionsTest, RecentDocumentsKeepTheNewestTenOnceEachAcrossRuns) {
    for (int index = 0; index < 12; ++index) {
        recents.note(Url::fileUrl("/a/" + std::to_string(index) + ".zip"));
    }
    recents.note(Url::fileUrl("/a/5.zip"));

    const RecentDocuments reloaded(container());
    ASSERT_EQ(reloaded.urls().size(), RecentDocuments::limit);
    EXPECT_EQ(reloaded.urls()[0], Url::fileUrl("/a/5.zip"));
    EXPECT_EQ(reloaded.urls()[1], Url::fileUrl("/a/11.zip"));
    EXPECT_EQ(reloaded.urls()[9], Url::fileUrl("/a/2.zip"));
}

TEST_F(MenuActionsTest, RendersTheMenuBarAndTrayMenuInLightAndDark) {
    recents.note(Url::fileUrl("/home/user/photos.zip"));
    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        // Set before the window is made and, being declared first, ended after it is destroyed, so
        // the whole rendering happens in one mode.
        testing::AppearanceScope appearance(mode);
        const auto scheme = mode == AppearanceMode::light ? QStringLiteral("light") : QStringLiteral("dark");
        QMainWindow window;
        window.setMenuBar(actions.makeMenuBar(&window));
        window.resize(480, 120);
        window.show();
        const auto bar = window.grab().toImage();
        // A picture of one flat colour would mean that nothing was drawn; the look itself is left
        // to the kept renderings.
        EXPECT_FALSE(testing::isFlat(bar));
        testing::keepRendering(bar, QStringLiteral("menu-bar-") + scheme);

        auto *file = window.menuBar()->actions()[0]->menu();
        file->popup(window.mapToGlobal(QPoint(0, 0)));
        EXPECT_FALSE(testing::isFlat(file->grab().toImage()));
        testing::keepRendering(file->grab().toImage(), QStringLiteral("menu-file-") + scheme);
        // Closed before the tray menu opens, so that one popup is up at a time.
        file->hide();

        std::unique_ptr<QMenu> tray(actions.makeTrayMenu());
        tray->popup(QPoint(0, 0));
        const auto trayImage = tray->grab().toImage();
        EXPECT_FALSE(testing::isFlat(trayImage));
        testing::keepRendering(trayImage, QStringLiteral("menu-tray-") + scheme);
        tray->hide();
    }
}

} // namespace
} // namespace kestro
