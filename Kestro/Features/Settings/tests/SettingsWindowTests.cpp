/*
 * Drives the real settings window through its controller, its navigation and simulated mouse and
 * keyboard input, and checks what the user would see. The fixture builds an environment, a
 * controller over it and a reference to the controller's window, which exists before it is shown.
 * A page is built when it is selected, so the tests ask for currentPage() again after a switch.
 * Results that need the event loop, such as focus, polling and clipboard changes, are waited for
 * with a time limit, while effects of signals within the thread are checked straight away.
 */
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Features/Permissions/PermissionsSettingsView.h"
#include "Features/Settings/AboutView.h"
#include "Features/Settings/CompressSettingsView.h"
#include "Features/Settings/ExtractSettingsView.h"
#include "Features/Settings/FeaturedAppsView.h"
#include "Features/Settings/FinderExtensionSettingsView.h"
#include "Features/Settings/GeneralSettingsView.h"
#include "Features/Settings/PerformanceSettingsView.h"
#include "Features/Settings/SettingsRootView.h"
#include "Features/Settings/SettingsWindowController.h"
#include "Features/Settings/VaultSettingsView.h"
#include "SettingsTestSupport.h"
#include "Shared/DesignSystem/Appearance.h"

namespace kestro {
namespace {

using testing::SettingsEnvironment;

// The raw value is also the tail of the page's title key, so changing one without the other leaves
// a page with no title. Parsing is exact: a capital letter or an empty text gives nullopt and not
// a default page.
TEST(SettingsPage, RawValuesAndTitleKeys) {
    EXPECT_EQ(availableSettingsPages.size(), 9u);
    EXPECT_EQ(availableSettingsPages.front(), SettingsPage::general);
    EXPECT_EQ(availableSettingsPages.back(), SettingsPage::about);
    for (SettingsPage page : availableSettingsPages) {
        EXPECT_EQ(enumFromRaw<SettingsPage>(rawValue(page)), page);
        EXPECT_EQ(titleKey(page), "settings.sidebar." + std::string(rawValue(page)));
    }
    EXPECT_EQ(enumFromRaw<SettingsPage>("General"), std::nullopt);
    EXPECT_EQ(enumFromRaw<SettingsPage>(""), std::nullopt);
}

TEST(SettingsNavigation, NotifiesOnlyRealChanges) {
    SettingsNavigation navigation;
    int changes = 0;
    QObject::connect(&navigation, &SettingsNavigation::pageChanged, [&] { ++changes; });
    // The first call moves to the vault and the last one clears the page, which counts as a change
    // too. The repeat between them is silent, so three calls give two signals.
    navigation.setPage(SettingsPage::vault);
    navigation.setPage(SettingsPage::vault);
    navigation.setPage(std::nullopt);
    EXPECT_EQ(changes, 2);
}

class SettingsWindowTest : public ::testing::Test {
protected:
    // The order matters: the controller is built from the environment's context and `window`
    // refers into the controller. They are destroyed in the reverse order.
    SettingsEnvironment environment;
    SettingsWindowController controller{environment.context()};
    SettingsRootView &window = controller.window();

    // Clicks the middle of the page's row. The row number is the page's position in
    // availableSettingsPages, so the sidebar has to list the pages in that order.
    void clickRow(SettingsPage page) {
        const int row =
            static_cast<int>(std::ranges::find(availableSettingsPages, page) - availableSettingsPages.begin());
        QListWidget *sidebar = window.sidebar();
        const QRect rect = sidebar->visualItemRect(sidebar->item(row));
        // visualItemRect() is in viewport coordinates, and a list view takes its mouse events
        // through the viewport, so the click goes there and not to the list itself.
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, rect.center());
    }
};

// Nothing is shown here: the controller's constructor alone has to leave a window with its title,
// size and first page in place.
TEST_F(SettingsWindowTest, OpensOnGeneralWithTitleAndSize) {
    EXPECT_EQ(window.windowTitle().toStdString(), L10n::string("settings.title"));
    EXPECT_EQ(window.size(), QSize(860, 600));
    EXPECT_EQ(window.minimumSize(), QSize(760, 520));
    EXPECT_EQ(window.selection(), SettingsPage::general);
    EXPECT_EQ(window.sidebar()->currentRow(), 0);
    EXPECT_NE(qobject_cast<GeneralSettingsView *>(window.currentPage()), nullptr);
    EXPECT_EQ(window.sidebar()->count(), 9);
}

TEST_F(SettingsWindowTest, EveryPageIsReachableFromTheSidebar) {
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto isPage = [](SettingsPage page, QWidget *widget) {
        // There is no default case, so a compiler that warns about unhandled enum values points
        // here when a page is added.
        switch (page) {
        case SettingsPage::general:
            return qobject_cast<GeneralSettingsView *>(widget) != nullptr;
        case SettingsPage::extract:
            return qobject_cast<ExtractSettingsView *>(widget) != nullptr;
        case SettingsPage::compress:
            return qobject_cast<CompressSettingsView *>(widget) != nullptr;
        case SettingsPage::performance:
            return qobject_cast<PerformanceSettingsView *>(widget) != nullptr;
        case SettingsPage::vault:
            return qobject_cast<VaultSettingsView *>(widget) != nullptr;
        case SettingsPage::finder:
            return qobject_cast<FinderExtensionSettingsView *>(widget) != nullptr;
        case SettingsPage::permissions:
            return qobject_cast<PermissionsSettingsView *>(widget) != nullptr;
        case SettingsPage::apps:
            return qobject_cast<FeaturedAppsView *>(widget) != nullptr;
        case SettingsPage::about:
            return qobject_cast<AboutView *>(widget) != nullptr;
        }
        return false;
    };
    // General is selected from the start, so clicking it first would prove nothing. The walk
    // begins at the far end and comes to general last, which makes each click a real switch.
    for (SettingsPage page :
         {SettingsPage::about, SettingsPage::vault, SettingsPage::apps, SettingsPage::finder, SettingsPage::permissions,
          SettingsPage::performance, SettingsPage::compress, SettingsPage::extract, SettingsPage::general}) {
        clickRow(page);
        EXPECT_EQ(window.selection(), page) << rawValue(page);
        EXPECT_TRUE(isPage(page, window.currentPage())) << rawValue(page);
    }
}

// The pages that are not forms get the form pages' title and scroll when they are taller than the window.
TEST_F(SettingsWindowTest, EveryPageHasItsTitleAndScrolls) {
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The smallest size the window allows is where a page is least likely to fit.
    window.resize(window.minimumSize());
    for (SettingsPage page : availableSettingsPages) {
        controller.select(page);
        // The current page is either a scroll area itself or lies inside one. When the cast fails,
        // the loop climbs from the page through its parents until it meets a scroll area or
        // reaches the window; in the latter case the frame stays null and the test stops.
        QScrollArea *frame = qobject_cast<QScrollArea *>(window.currentPage());
        for (QWidget *outer = window.currentPage(); frame == nullptr && outer != &window;
             outer = outer->parentWidget()) {
            frame = qobject_cast<QScrollArea *>(outer);
        }
        ASSERT_NE(frame, nullptr) << rawValue(page);
        const auto *title = frame->widget()->findChild<QLabel *>(QStringLiteral("pageTitle"));
        ASSERT_NE(title, nullptr) << rawValue(page);
        EXPECT_EQ(title->text().toStdString(), L10n::string(titleKey(page)));
    }
    controller.select(SettingsPage::about);
    // Lets the pending layout work run, so that the height read next is the settled one.
    QCoreApplication::processEvents();
    EXPECT_GE(window.currentPage()->height(), window.currentPage()->minimumSizeHint().height()) << "never squeezed";
    window.close();
}

// Tab from the page list reaches the page's first control, which shows that it has the focus; the frame the page
// scrolls in is no stop of its own.
TEST_F(SettingsWindowTest, TabFromThePageListReachesThePagesFirstControlAndMarksIt) {
    controller.showWindow();
    // A widget of the program holds the focus only while its window is active, so being exposed is
    // not enough for a keyboard test.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (SettingsPage page : {SettingsPage::general, SettingsPage::extract, SettingsPage::compress}) {
        controller.select(page);
        window.sidebar()->setFocus(Qt::MouseFocusReason);
        const QWidget *sidebar = window.sidebar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == sidebar; }, 30000));
        QTest::keyClick(window.sidebar(), Qt::Key_Tab);
        // The key press is handled before keyClick() returns, so the new focus can be read without
        // waiting.
        QWidget *control = QApplication::focusWidget();
        ASSERT_NE(control, nullptr) << rawValue(page);
        EXPECT_TRUE(window.currentPage()->isAncestorOf(control))
            << rawValue(page) << ": " << control->objectName().toStdString();
        EXPECT_EQ(qobject_cast<QAbstractScrollArea *>(control), nullptr) << rawValue(page);
        // Two pictures are taken of the same control, one with the focus and one after the focus
        // has gone back to the list. If they were equal, the user could not see where typing goes.
        const QImage marked = control->grab().toImage();
        window.sidebar()->setFocus(Qt::TabFocusReason);
        EXPECT_NE(control->grab().toImage(), marked) << rawValue(page) << ": the focus leaves no mark";
    }
}

TEST_F(SettingsWindowTest, RequestedPageMovesTheSelectionOnlyWhenItChanges) {
    controller.select(SettingsPage::vault);
    EXPECT_EQ(window.selection(), SettingsPage::vault);
    EXPECT_EQ(window.sidebar()->currentRow(), 4);

    // Changes the page in the window and not through the controller, whose last request is still
    // the vault. Asking for the vault again is then no change and leaves compress in place, while
    // asking for about is one and moves the selection.
    window.setSelection(SettingsPage::compress);
    controller.select(SettingsPage::vault);
    EXPECT_EQ(window.selection(), SettingsPage::compress);

    controller.select(SettingsPage::about);
    EXPECT_EQ(window.selection(), SettingsPage::about);
}

TEST_F(SettingsWindowTest, AFactoryReplacesAPage) {
    // Has to come before the page is selected, because that is when the page is built.
    window.setPageFactory(SettingsPage::about, [] {
        auto *page = new QLabel(QStringLiteral("about"));
        page->setObjectName(QStringLiteral("plugged"));
        return page;
    });
    controller.select(SettingsPage::about);
    EXPECT_EQ(window.currentPage()->objectName(), QStringLiteral("plugged"));
}

TEST_F(SettingsWindowTest, ReselectingBuildsThePageAfreshClosingOrMinimisingKeepsIt) {
    controller.select(SettingsPage::performance);
    // QPointer turns null when its widget is destroyed, so it tells a deleted page from a hidden
    // one. No events are processed between the switches and the check, so the old page must be
    // gone when setSelection() returns.
    QPointer<QWidget> first = window.currentPage();
    window.setSelection(SettingsPage::general);
    window.setSelection(SettingsPage::performance);
    EXPECT_TRUE(first.isNull());

    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QPointer<QWidget> shown = window.currentPage();
    window.showMinimized();
    QCoreApplication::processEvents();
    // The same call that opens the window also has to bring it back from being minimised.
    controller.showWindow();
    EXPECT_FALSE(window.isMinimized());
    window.close();
    EXPECT_EQ(window.currentPage(), shown.data());
    // Two null pointers would be equal as well, so the page is also checked to be alive.
    EXPECT_FALSE(shown.isNull());
    controller.showWindow();
    EXPECT_EQ(window.selection(), SettingsPage::performance);
}

// The vault page as the real window builds it: its clipboard keeps a copy for the intended while, and a password
// shown in clear is masked again when the window closes.
TEST_F(SettingsWindowTest, VaultCopiesLastAndRevealedPasswordsAreMaskedOnClose) {
    const VaultEntry entry = *environment.vault.add("open sesame", "");
    controller.select(SettingsPage::vault);
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *page = qobject_cast<VaultSettingsView *>(window.currentPage());
    ASSERT_NE(page, nullptr);
    QWidget *cell = page->table()->cellWidget(page->rowOf(entry.id), VaultSettingsView::passwordColumn);
    // This one label is used to the end, so the row must keep its widgets through copying,
    // revealing and closing.
    const auto *password = cell->findChild<QLabel *>(QStringLiteral("password"));

    cell->findChild<QToolButton *>(QStringLiteral("copy"))->click();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return QApplication::clipboard()->text() == QStringLiteral("open sesame"); }, 30000));
    // Well beyond the 50 ms that the vault page tests give their own clipboard, so a clipboard
    // with such a short life would be empty by now.
    QTest::qWait(300);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("open sesame"));

    cell->findChild<QToolButton *>(QStringLiteral("reveal"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return password->text() == QStringLiteral("open sesame"); }, 30000));
    window.close();
    // The mask must be back as soon as close() returns. It has eight bullets although the password
    // has eleven characters, so it does not give the length away.
    EXPECT_EQ(password->text(), QString(8, QChar(0x2022)));
    // The clipboard outlives the test, so the password is not left on it for the next one.
    QApplication::clipboard()->clear();
}

// Where the user left the window is where the next run opens it, also when the program ends with it open.
TEST(SettingsWindowFrame, IsKeptAcrossRuns) {
    SettingsEnvironment environment;
    QTemporaryDir folder;
    QSettings frames(folder.filePath(QStringLiteral("windows.ini")), QSettings::IniFormat);
    // Differs from the 860 by 600 the window opens with and lies above its 760 by 520 minimum, so
    // neither the default size nor the lower limit can give this result by accident.
    const QRect kept(QPoint(40, 50), QSize(800, 560));
    for (const bool closedFirst : {true, false}) {
        // Without this the second pass could succeed on the frame saved by the first.
        frames.clear();
        {
            // Leaving the block destroys this controller and so ends the first run, after a close
            // in one pass and with the window still open in the other.
            SettingsWindowController controller(environment.context(), &frames);
            controller.showWindow();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller.window()));
            controller.window().setGeometry(kept);
            if (closedFirst) {
                controller.window().close();
            }
        }
        // Shares nothing with the first controller but the environment and the settings file, so
        // the geometry can only have come through `frames`.
        SettingsWindowController next(environment.context(), &frames);
        next.showWindow();
        EXPECT_EQ(next.window().geometry(), kept) << closedFirst;
        next.window().close();
    }
}

TEST_F(SettingsWindowTest, FooterFollowsTheExtensionStatus) {
    auto *status = window.statusButton();
    EXPECT_EQ(status->text().toStdString(), L10n::string("settings.sidebar.extension.off"));
    EXPECT_TRUE(status->isEnabled());
    status->click();
    EXPECT_EQ(environment.services.managementOpenings, 1);

    // The signal is delivered before this call returns, so the footer is checked without waiting.
    // A disabled button ignores click(), which is why the count of openings stays at 1 below.
    environment.services.setExtensionEnabled(true);
    EXPECT_EQ(status->text().toStdString(), L10n::string("settings.sidebar.extension.on"));
    EXPECT_FALSE(status->isEnabled());
    status->click();
    EXPECT_EQ(environment.services.managementOpenings, 1);

    const auto *version = testing::child<QLabel>(&window, QStringLiteral("settings.sidebar.version"));
    // The version goes into the first placeholder and the build number into the second, both as
    // FakeSettingsServices reports them.
    EXPECT_EQ(version->text().toStdString(), L10n::format("settings.sidebar.version %@ %@", {"1.4.2", "318"}));
}

TEST_F(SettingsWindowTest, ReadsTheStatusWhileShownOnly) {
    const int before = environment.services.statusRefreshes;
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_GT(environment.services.statusRefreshes, before);
    // Showing the window may account for the first refresh. Waiting for one more, past the count
    // taken here, shows that the reading repeats.
    const int shown = environment.services.statusRefreshes;
    ASSERT_TRUE(QTest::qWaitFor([&] { return environment.services.statusRefreshes > shown; }, 30000));
    EXPECT_TRUE(window.isPollingStatus());
    window.close();
    // Asks the window directly, because waiting for a refresh that must not come would need an
    // arbitrary pause.
    EXPECT_FALSE(window.isPollingStatus());
}

TEST_F(SettingsWindowTest, AppearanceSettingSwitchesThePaletteAtOnce) {
    // The test does not touch Appearance itself: the edit has to reach the shared appearance
    // before editSettings() returns.
    editSettings(environment.settings, [](AppSettings &s) { s.appearance = AppearanceMode::dark; });
    EXPECT_EQ(Appearance::shared().mode(), AppearanceMode::dark);
    EXPECT_EQ(Appearance::shared().scheme(), ColorScheme::dark);
    // Ending on light also keeps the process-wide appearance from staying dark for later tests.
    editSettings(environment.settings, [](AppSettings &s) { s.appearance = AppearanceMode::light; });
    EXPECT_EQ(Appearance::shared().scheme(), ColorScheme::light);
}

} // namespace
} // namespace kestro
