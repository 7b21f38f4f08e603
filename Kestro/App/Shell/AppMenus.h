#pragma once

#include <memory>

#include <QObject>

#include "App/Menus/MenuActions.h"
#include "App/Menus/RecentDocuments.h"
#include "App/Shell/AppMenuCommands.h"

class QWidget;

namespace kestro {

class AppTrayIcon;

// The program's menus: one set of shared actions, a menu bar in each of its windows, the tray entry where the
// desktop has a tray, and Open Recent fed by the archives opened in windows. Main thread only.
class AppMenus : public QObject {
    Q_OBJECT

public:
    // The recent documents are kept in `container`. `delegate`, `commands` and `documents` must outlive the menus.
    AppMenus(AppDelegate &delegate, AppCommands &commands, ArchiveDocumentController &documents, const Url &container,
             QObject *parent = nullptr);
    ~AppMenus() override;

    // Gives `window` the menu bar, unless it has one: a main window's own, else the top of the window's layout.
    void addMenuBar(QWidget &window);

    MenuActions &actions() { return actions_; }
    RecentDocuments &recents() { return recents_; }

private:
    ArchiveDocumentController &documents_;
    RecentDocuments recents_;
    AppMenuCommands commands_;
    MenuActions actions_;
    std::unique_ptr<AppTrayIcon> trayIcon_;
};

} // namespace kestro
