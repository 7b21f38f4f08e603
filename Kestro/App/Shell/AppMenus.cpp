/*
 * Gives the program's windows and its tray entry menus made from one shared set of actions. The
 * constructor hooks into the document controller, so each notice of an opened archive records its
 * URL and then offers a menu bar to the controller's windows. The destructor takes that hook away
 * again.
 */
#include "App/Shell/AppMenus.h"

#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>

#include "App/Menus/AppTrayIcon.h"
#include "Features/Browser/ArchiveDocumentController.h"
#include "Features/Browser/ArchiveWindow.h"

namespace kestro {

AppMenus::AppMenus(AppDelegate &delegate, AppCommands &commands, ArchiveDocumentController &documents,
                   const Url &container, QObject *parent)
    : QObject(parent), documents_(documents), recents_(container), commands_(delegate, commands, documents),
      actions_(commands_, recents_), trayIcon_(AppTrayIcon::makeIfAvailable(actions_)) {
    // The controller tells of each archive opened in a new window; that window is among its windows by then.
    documents_.noteRecentDocument = [this](const Url &url) {
        recents_.note(url);
        for (auto *window : documents_.windows()) {
            addMenuBar(*window);
        }
    };
}

AppMenus::~AppMenus() {
    // The hook captures this, and the controller outlives the menus: a later notice would call
    // into a destroyed object.
    documents_.noteRecentDocument = nullptr;
}

void AppMenus::addMenuBar(QWidget &window) {
    if (auto *mainWindow = qobject_cast<QMainWindow *>(&window)) {
        // menuWidget() only looks, whereas QMainWindow::menuBar() would create an empty bar and so
        // never be null.
        if (mainWindow->menuWidget() == nullptr) {
            mainWindow->setMenuBar(actions_.makeMenuBar(mainWindow));
        }
    } else if (auto *layout = window.layout(); layout != nullptr && layout->menuBar() == nullptr) {
        layout->setMenuBar(actions_.makeMenuBar(&window));
    }
}

} // namespace kestro
