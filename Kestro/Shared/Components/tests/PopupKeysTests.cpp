/*
 * Checks that Return and Enter still pick an item in ordinary pop-ups after PopupKeys::install.
 * One window carries a menu bar, a context menu and a line edit with a completer; each case opens
 * its pop-up, makes an item current and returns the widget that is to receive the key. The loop
 * sends both keys to each pop-up and expects one more pick and no pop-up left open. The three
 * sources share one counter, so every round compares with the value read just before it.
 */
#include "Shared/Components/PopupKeys.h"

#include <functional>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kestro {
namespace {

// Once a sheet has claimed Return and Enter for its drop-downs' lists, every other pop-up still picks with them: a
// menu of the menu bar, a context menu and a completer's list.
TEST(PopupKeys, ReturnAndEnterStillPickInMenusAndCompleters) {
    PopupKeys::install();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *bar = new QMenuBar(&window);
    layout->setMenuBar(bar);
    QMenu *windowMenu = bar->addMenu(QStringLiteral("&Window"));
    QAction *taskCenter = windowMenu->addAction(QStringLiteral("Task Center"));
    QMenu contextMenu(&window);
    QAction *reveal = contextMenu.addAction(QStringLiteral("Show in Folder"));
    auto *field = new QLineEdit(&window);
    layout->addWidget(field);
    QCompleter completer(QStringList{QStringLiteral("Documents"), QStringLiteral("Downloads")});
    field->setCompleter(&completer);
    window.show();
    window.activateWindow();
    // Keyboard focus and pop-ups depend on an active window; without one, the waits below would
    // run out one after another.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Each opens its pop-up with an item current and answers the pop-up.
    struct Case {
        const char *label;
        std::function<QWidget *()> open;
    };
    int picks = 0;
    QObject::connect(taskCenter, &QAction::triggered, [&] { ++picks; });
    QObject::connect(reveal, &QAction::triggered, [&] { ++picks; });
    // activated exists for a text and for a model index; connecting the text form alone counts a
    // pick once.
    QObject::connect(&completer, qOverload<const QString &>(&QCompleter::activated), [&] { ++picks; });
    const auto menuWith = [](QMenu *menu, QAction *action) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == menu; }, 30000));
        // Return triggers the active action, so one has to be set once the menu is open.
        menu->setActiveAction(action);
        return menu;
    };
    const std::vector<Case> cases{
        {"menu bar",
         [&] {
             bar->setActiveAction(windowMenu->menuAction());
             return menuWith(windowMenu, taskCenter);
         }},
        {"context menu",
         [&] {
             // popup returns at once, whereas exec would block until the menu closed and the key
             // could never be sent.
             contextMenu.popup(window.mapToGlobal(QPoint(10, 10)));
             return menuWith(&contextMenu, reveal);
         }},
        {"completer",
         [&] {
             // The Return round leaves the picked word in the field. Cleared, typing "Do" matches
             // both Documents and Downloads again.
             field->clear();
             field->setFocus();
             QTest::keyClicks(field, QStringLiteral("Do"));
             EXPECT_TRUE(QTest::qWaitFor([&] { return completer.popup()->isVisible(); }, 30000));
             // Down makes the first match current, which is Documents; the check at the end of the
             // test relies on it.
             QTest::keyClick(completer.popup(), Qt::Key_Down);
             return static_cast<QWidget *>(completer.popup());
         }},
    };
    for (const auto &testCase : cases) {
        for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(std::string(testCase.label) + (key == Qt::Key_Return ? ", Return" : ", Enter"));
            const int before = picks;
            QWidget *popup = testCase.open();
            // Enter on the numeric keypad arrives with KeypadModifier, Return without.
            QTest::keyClick(popup, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_TRUE(QTest::qWaitFor([&] { return picks == before + 1; }, 30000));
            // The next round must not start while this pop-up is open, as it would still take the
            // keys.
            EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 30000));
        }
    }
    EXPECT_EQ(field->text(), QStringLiteral("Documents"));
}

} // namespace
} // namespace kestro
