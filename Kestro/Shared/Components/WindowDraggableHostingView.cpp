/*
 * Turns a press and drag on any content of a window into a move of that window, by filtering the
 * events of this view and the widgets below it. A left press is remembered but still delivered;
 * once the pointer has gone far enough, the pressed control gets a release outside itself and the
 * move starts. If the system does not take the move over, the filter moves the window itself until
 * the button is released.
 */
#include "Shared/Components/WindowDraggableHostingView.h"

#include <utility>

#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace kestro {
namespace {

constexpr const char *movableProperty = "kestroMovableByBackground";

} // namespace

WindowDraggableHostingView::WindowDraggableHostingView(QWidget *rootView, QWidget *parent) : QWidget(parent) {
    startWindowMove = [](QWidget *window) {
        QWindow *handle = window->windowHandle();
        // A widget has no window handle before its native window exists; false then leads to the
        // view's own move.
        return handle != nullptr && handle->startSystemMove();
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rootView);
    // Comes after the content is in the layout, so that the walk reaches it.
    watch(this);
}

void WindowDraggableHostingView::setMovableByBackground(QWidget *window, bool movable) {
    window->setProperty(movableProperty, movable);
}

bool WindowDraggableHostingView::isMovableByBackground(const QWidget *window) {
    return window->property(movableProperty).toBool();
}

bool WindowDraggableHostingView::armsWindowDrag() const {
    return isMovableByBackground(window());
}

// Presses go to the control under the pointer first, so every descendant is watched, also those added later.
void WindowDraggableHostingView::watch(QObject *object) {
    // Qt keeps a filter once per object, so watching a widget again does not make it run twice.
    object->installEventFilter(this);
    for (QObject *child : object->children()) {
        if (child->isWidgetType()) {
            watch(child);
        }
    }
}

bool WindowDraggableHostingView::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType()) {
            watch(child);
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto *press = static_cast<QMouseEvent *>(event);
        pendingPress_.reset();
        if (press->button() == Qt::LeftButton && armsWindowDrag()) {
            // A press that a control ignores is offered to its parent and comes through here
            // again, so the target ends up as the last widget that was offered it.
            pendingPress_ = PendingPress{qobject_cast<QWidget *>(watched), press->globalPosition().toPoint()};
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto *move = static_cast<QMouseEvent *>(event);
        if (ownMove_) {
            window()->move(ownMove_->windowStart + move->globalPosition().toPoint() - ownMove_->pointerStart);
            return true;
        }
        // The distance is horizontal plus vertical: with a drag distance of 10, a move of 6 and 3
        // is still a click, 6 and 4 starts the drag.
        if (!pendingPress_ || (move->globalPosition().toPoint() - pendingPress_->globalPosition).manhattanLength() <
                                  QApplication::startDragDistance()) {
            break;
        }
        const PendingPress press = *std::exchange(pendingPress_, std::nullopt);
        // The control under the press lets go outside itself, so the drag never ends as its click.
        if (press.target) {
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-1, -1), QPointF(-1, -1), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            // The target is watched too, so this release runs through eventFilter again; ownMove_
            // must still be empty here, or the release would be swallowed.
            QApplication::sendEvent(press.target, &release);
        }
        if (!startWindowMove(window())) {
            ownMove_ = OwnMove{press.globalPosition, window()->pos()};
            window()->move(ownMove_->windowStart + move->globalPosition().toPoint() - ownMove_->pointerStart);
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        pendingPress_.reset();
        // The control had its release when the drag began, so this one stops here.
        if (std::exchange(ownMove_, std::nullopt)) {
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kestro
