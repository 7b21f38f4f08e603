/*
 * Places the Settings window the first time it is shown and stores its geometry when it closes.
 * Page requests go through the navigation object that the window listens to, so they work while it
 * is hidden too.
 */
#include "Features/Settings/SettingsWindowController.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include "Features/Settings/SettingsRootView.h"
#include "Shared/Components/WindowForward.h"

namespace kestro {

// navigation_ is declared before window_, so it exists before the window that refers to it and
// outlives it.
SettingsWindowController::SettingsWindowController(SettingsContext context, QSettings *frames, QObject *parent)
    : QObject(parent), frames_(frames), window_(std::make_unique<SettingsRootView>(context, navigation_)) {
    window_->installEventFilter(this);
}

SettingsWindowController::~SettingsWindowController() {
    // A window closed earlier has already stored its frame through the event filter.
    if (window_->isVisible()) {
        keepFrame();
    }
}

void SettingsWindowController::select(SettingsPage page) {
    navigation_.setPage(page);
}

void SettingsWindowController::showWindow() {
    if (!placed_) {
        placed_ = true;
        // With nothing stored the byte array is empty, restoreGeometry returns false and the
        // window is centred.
        const bool restored = frames_ != nullptr && window_->restoreGeometry(frames_->value(frameKey).toByteArray());
        if (const QScreen *screen = QGuiApplication::primaryScreen(); !restored && screen != nullptr) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    WindowForward::bringForward(*window_);
}

bool SettingsWindowController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == window_.get() && event->type() == QEvent::Close) {
        keepFrame();
    }
    return QObject::eventFilter(watched, event);
}

void SettingsWindowController::keepFrame() {
    if (frames_ != nullptr) {
        frames_->setValue(frameKey, window_->saveGeometry());
    }
}

} // namespace kestro
