#include "Features/Settings/SettingsWindowController.h"

#include <QGuiApplication>
#include <QScreen>

#include "Features/Settings/SettingsRootView.h"

namespace kestro {

SettingsWindowController::SettingsWindowController(SettingsContext context, QObject *parent)
    : QObject(parent), window_(std::make_unique<SettingsRootView>(context, navigation_)) {}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::select(SettingsPage page) {
    navigation_.setPage(page);
}

void SettingsWindowController::showWindow() {
    if (!placed_) {
        placed_ = true;
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace kestro
