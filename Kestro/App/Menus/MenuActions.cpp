/*
 * Builds one action per command at construction, then hands the same actions to every menu bar and
 * tray menu it makes. Triggering an action calls the matching method of MenuCommands, so no
 * command's work is done here. Recent documents are the exception: their items are made anew each
 * time the submenu opens, and choosing one starts a coroutine that opens the document and logs a
 * failure.
 */
#include "App/Menus/MenuActions.h"

#include <string>
#include <string_view>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "App/Menus/AppInfo.h"
#include "App/Menus/MenuCommands.h"
#include "App/Menus/RecentDocuments.h"
#include "Base/Concurrency/SpawnOnMain.h"
#include "KestroSupport/Log.h"
#include "Shared/Components/LocalizedText.h"

namespace kestro {

namespace {

struct CommandLabel {
    std::string_view titleKey;
    QKeySequence shortcut;
};

// Returns the translation key, not the shown text. The switch has no default, so compilers that
// warn about unhandled enum values can point out a new command without a label.
CommandLabel labelOf(MenuActions::Command command) {
    using Command = MenuActions::Command;
    switch (command) {
    case Command::settings:
        return {"menu.settings", QKeySequence(Qt::CTRL | Qt::Key_Comma)};
    case Command::newArchive:
        return {"menu.newArchive", QKeySequence(Qt::CTRL | Qt::Key_K)};
    case Command::open:
        return {"menu.open", QKeySequence(Qt::CTRL | Qt::Key_O)};
    case Command::splitFile:
        return {"menu.splitFile", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)};
    case Command::joinFiles:
        return {"menu.joinFiles", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J)};
    case Command::extract:
        return {"menu.extract", QKeySequence(Qt::CTRL | Qt::Key_E)};
    case Command::extractTo:
        return {"menu.extractTo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)};
    case Command::test:
        return {"menu.test", QKeySequence(Qt::CTRL | Qt::Key_T)};
    case Command::taskCenter:
        return {"menu.taskCenter", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)};
    case Command::website:
        // An empty key sequence leaves the action without a shortcut.
        return {"menu.help.website", QKeySequence()};
    case Command::quit:
        return {"menu.quit", QKeySequence(Qt::CTRL | Qt::Key_Q)};
    }
    return {};
}

} // namespace

// The index doubles as the enum value, so the commands must run from 0 without gaps and
// commandCount must equal their number. A command added without raising the count would get no
// action, and action() would read past the array.
MenuActions::MenuActions(MenuCommands &commands, RecentDocuments &recents, QObject *parent)
    : QObject(parent), commands_(commands), recents_(recents) {
    for (std::size_t index = 0; index < commandCount; ++index) {
        actions_[index] = makeAction(static_cast<Command>(index));
    }
}

// The action is a child of this object, which deletes it; the menus that show it only refer to it.
QAction *MenuActions::makeAction(Command command) {
    const auto [titleKey, shortcut] = labelOf(command);
    auto *action = new QAction(localized(titleKey), this);
    action->setShortcut(shortcut);
    // Without this, Qt on macOS may move an action to the application menu because of its text,
    // for instance one called Settings or Quit.
    action->setMenuRole(QAction::NoRole);
    connect(action, &QAction::triggered, this, [this, command] {
        switch (command) {
        case Command::settings:
            commands_.showSettings();
            break;
        case Command::newArchive:
            commands_.newArchive();
            break;
        case Command::open:
            commands_.openDocument();
            break;
        case Command::splitFile:
            commands_.splitFromMenu();
            break;
        case Command::joinFiles:
            commands_.joinFromMenu();
            break;
        case Command::extract:
            commands_.extractArchive();
            break;
        case Command::extractTo:
            commands_.extractArchiveTo();
            break;
        case Command::test:
            commands_.testArchive();
            break;
        case Command::taskCenter:
            commands_.showTaskCenter();
            break;
        case Command::website:
            commands_.openInBrowser(AppInfo::websiteURL());
            break;
        case Command::quit:
            commands_.quit();
            break;
        }
    });
    return action;
}

// The bar and its submenus are new for each window and go with it, while the actions in them are
// shared and outlive it.
QMenuBar *MenuActions::makeMenuBar(QWidget *window) {
    auto *bar = new QMenuBar(window);

    auto *file = bar->addMenu(localized("menu.file"));
    file->addAction(&action(Command::newArchive));
    file->addAction(&action(Command::open));
    // addMenu does not take ownership of an existing menu, so the submenu gets the File menu as
    // its parent.
    file->addMenu(makeOpenRecentMenu(file));
    file->addSeparator();
    file->addAction(&action(Command::splitFile));
    file->addAction(&action(Command::joinFiles));
    file->addSeparator();
    file->addAction(&action(Command::settings));
    file->addSeparator();
    file->addAction(&action(Command::quit));

    auto *archive = bar->addMenu(localized("menu.archive"));
    archive->addAction(&action(Command::extract));
    archive->addAction(&action(Command::extractTo));
    archive->addAction(&action(Command::test));

    bar->addMenu(localized("menu.window"))->addAction(&action(Command::taskCenter));
    bar->addMenu(localized("menu.help"))->addAction(&action(Command::website));
    return bar;
}

// With no parent, the caller has to delete the menu; its recent documents submenu goes with it.
QMenu *MenuActions::makeTrayMenu(QWidget *parent) {
    auto *menu = new QMenu(parent);
    menu->addAction(&action(Command::newArchive));
    menu->addAction(&action(Command::open));
    menu->addMenu(makeOpenRecentMenu(menu));
    menu->addSeparator();
    menu->addAction(&action(Command::taskCenter));
    menu->addAction(&action(Command::settings));
    menu->addSeparator();
    menu->addAction(&action(Command::quit));
    return menu;
}

QMenu *MenuActions::makeOpenRecentMenu(QWidget *parent) {
    auto *menu = new QMenu(localized("menu.openRecent"), parent);
    fillOpenRecent(*menu);
    // The menu is filled above as well, so it has its items before it is first opened. The
    // connection ends when either the menu or this object is destroyed, so the captured pointer is
    // not used after that.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillOpenRecent(*menu); });
    return menu;
}

void MenuActions::fillOpenRecent(QMenu &menu) {
    // Deletes the items of the previous filling along with their connections; without it every
    // opening would add the list again.
    menu.clear();
    const auto &urls = recents_.urls();
    for (const auto &url : urls) {
        auto name = QString::fromStdString(url.lastPathComponent());
        // A file name is plain text, not a mnemonic.
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // Each item keeps its own copy of the address, so it still opens the right document if the
        // list changes while the menu is showing.
        connect(menu.addAction(name), &QAction::triggered, this, [this, url] { openRecent(url); });
    }
    // With no recent documents the menu stays empty, without a lone separator or a command that
    // has nothing to clear.
    if (!urls.empty()) {
        menu.addSeparator();
        connect(menu.addAction(localized("menu.clearRecent")), &QAction::triggered, this, [this] { recents_.clear(); });
    }
}

// The coroutine may start after this object is gone, so it holds a QPointer, which turns null by
// then, and a copy of the address. After the await it uses only the error and the log, so no
// second check is needed.
void MenuActions::openRecent(const Url &url) {
    spawnOnMain([actions = QPointer<MenuActions>(this), url]() -> QCoro::Task<> {
        if (!actions) {
            co_return;
        }
        auto opening = actions->commands_.openRecentDocument(url);
        const auto error = co_await opening;
        if (error) {
            Log::app().error("Open recent failed", *error);
        }
    });
}

} // namespace kestro
