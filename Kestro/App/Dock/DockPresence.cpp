/*
 * Derives the activation policy from a fresh scan of the top-level widgets instead of keeping a
 * count of open windows. start() installs the event filter and makes the first scan. After that
 * the window events lead to update(), which writes to the target only when the scan's result
 * differs from the policy the target reports.
 */
#include "App/Dock/DockPresence.h"

#include <string>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "Base/Concurrency/MainThread.h"
#include "KestroSupport/Log.h"

namespace kestro {

DockPresence::DockPresence(std::unique_ptr<ActivationPolicyTarget> target, QObject *parent)
    : QObject(parent), target_(std::move(target)) {}

void DockPresence::start() {
    KESTRO_ASSERT_MAIN_THREAD();
    if (started_) {
        return;
    }
    started_ = true;
    // A filter on the application object sees the events of windows created later too, so none has
    // to register.
    qApp->installEventFilter(this);
    update();
}

bool DockPresence::counts(const QWidget &window) {
    if (!window.isWindow() || !window.isVisible() || window.isMinimized()) {
        return false;
    }
    const auto type = window.windowType();
    if (type != Qt::Window && type != Qt::Dialog) {
        return false; // tool windows, popups, tooltips, splash screens: no title bar or a panel
    }
    if (window.windowFlags().testFlag(Qt::FramelessWindowHint)) {
        return false;
    }
    // A window-modal dialog with a parent belongs to that parent's window; without a parent it
    // still counts.
    const bool isSheet = qobject_cast<const QDialog *>(&window) != nullptr &&
                         window.windowModality() == Qt::WindowModal && window.parentWidget() != nullptr;
    return !isSheet;
}

void DockPresence::update(const QWidget *excluding) {
    KESTRO_ASSERT_MAIN_THREAD();
    const QWidget *found = nullptr;
    for (const auto *window : QApplication::topLevelWidgets()) {
        if (window != excluding && counts(*window)) {
            found = window;
            break;
        }
    }
    const auto wanted = found != nullptr ? ActivationPolicy::regular : ActivationPolicy::accessory;
    // With the policy already regular, showing a second window ends here, so it neither activates
    // the program again nor logs.
    if (target_->activationPolicy() == wanted) {
        return;
    }
    target_->setActivationPolicy(wanted);
    if (wanted == ActivationPolicy::regular) {
        target_->activate();
    }
    Log::app().info("Activation policy: " + std::string(rawValue(wanted)) + " (" +
                    (found != nullptr ? std::string(found->metaObject()->className()) : std::string("no window")) +
                    ")");
}

bool DockPresence::eventFilter(QObject *watched, QEvent *event) {
    // Child widgets get Show and Hide events too, and the cast is valid only after the type check.
    if (!watched->isWidgetType() || !static_cast<QWidget *>(watched)->isWindow()) {
        return false;
    }
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WindowActivate:
    case QEvent::WindowStateChange:
        update();
        break;
    case QEvent::Hide:
    case QEvent::Close:
        // Once the event has been handled: a closed window is hidden by then, and one that refused to close still
        // counts.
        QTimer::singleShot(0, this, [this] { update(); });
        break;
    default:
        break;
    }
    // False passes the event on to its receiver.
    return false;
}

} // namespace kestro
