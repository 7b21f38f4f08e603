#pragma once

#include <memory>

#include <QSystemTrayIcon>

namespace kestro {

class MenuActions;

// The program's entry in the desktop's tray, with the menu commands that make sense without a window.
class AppTrayIcon : public QSystemTrayIcon {
    Q_OBJECT

public:
    // None when the desktop has no tray. `actions` must outlive the icon.
    static std::unique_ptr<AppTrayIcon> makeIfAvailable(MenuActions &actions);

    explicit AppTrayIcon(MenuActions &actions);
    ~AppTrayIcon() override;

private:
    std::unique_ptr<QMenu> menu_;
};

} // namespace kestro
