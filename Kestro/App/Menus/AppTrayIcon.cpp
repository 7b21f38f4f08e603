/*
 * Puts an icon with the shared tray menu in the desktop's tray, where there is one.
 */
#include "App/Menus/AppTrayIcon.h"

#include <QMenu>

#include "App/Menus/MenuActions.h"
#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {

std::unique_ptr<AppTrayIcon> AppTrayIcon::makeIfAvailable(MenuActions &actions) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return nullptr;
    }
    auto icon = std::make_unique<AppTrayIcon>(actions);
    icon->show();
    return icon;
}

AppTrayIcon::AppTrayIcon(MenuActions &actions) : menu_(actions.makeTrayMenu()) {
    setIcon(ThemeIcon::named("archivebox"));
    setToolTip(QString::fromStdString(L10n::string("app.name")));
    // Qt does not take ownership of a context menu, so menu_ keeps it alive.
    setContextMenu(menu_.get());
}

// Defined here, where QMenu is a complete type for unique_ptr to delete.
AppTrayIcon::~AppTrayIcon() = default;

} // namespace kestro
