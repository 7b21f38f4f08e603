#pragma once

#include <array>
#include <cstddef>

#include <QObject>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace kestro {

class Url;
class MenuCommands;
class RecentDocuments;

// The program's menu commands as one set of actions that every window's menu bar and the tray menu share, so that
// a shortcut works in whichever window is active. No action is ever disabled: the archive commands do nothing when
// the active window shows no archive. Main thread only.
class MenuActions : public QObject {
    Q_OBJECT

public:
    enum class Command {
        settings,
        newArchive,
        open,
        splitFile,
        joinFiles,
        extract,
        extractTo,
        test,
        taskCenter,
        website,
        quit,
    };
    static constexpr std::size_t commandCount = 11;

    // `commands` and `recents` must outlive the actions.
    MenuActions(MenuCommands &commands, RecentDocuments &recents, QObject *parent = nullptr);

    QAction &action(Command command) const { return *actions_[static_cast<std::size_t>(command)]; }

    // A menu bar for `window` (its parent), for the window to place (`QMainWindow::setMenuBar` or its layout's
    // `setMenuBar`): File, Archive, Window and Help.
    QMenuBar *makeMenuBar(QWidget *window);
    // The tray icon's menu, owned by the caller.
    QMenu *makeTrayMenu(QWidget *parent = nullptr);
    // The Open Recent submenu; its items follow the recent documents each time it opens.
    QMenu *makeOpenRecentMenu(QWidget *parent);

private:
    QAction *makeAction(Command command);
    void fillOpenRecent(QMenu &menu);
    void openRecent(const Url &url);

    MenuCommands &commands_;
    RecentDocuments &recents_;
    std::array<QAction *, commandCount> actions_{};
};

} // namespace kestro
