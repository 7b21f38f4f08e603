/*
 * Matches requests with windows and asks the desktop to activate them. expect() stores a request
 * in pending_, and whichever comes first takes it out: the application-wide event filter, when a
 * top-level window is shown, or bringForward(), for a window that is already visible. Both pass
 * the token to activate, which by default presents it through X11 properties and messages or
 * through the environment variable. The filter also remembers the window last activated, for
 * frontWindow().
 */
#include "App/Shell/WindowActivation.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include "Shared/Components/WindowForward.h"

namespace kestro {
namespace {

// Waits for the server's answer, creating the atom if it does not exist yet; a failed request
// gives XCB_ATOM_NONE.
xcb_atom_t atomNamed(xcb_connection_t *connection, const char *name) {
    auto *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply != nullptr) {
        atom = reply->atom;
    }
    std::free(reply);
    return atom;
}

// Null when the application does not run on X11, which sends activateOnDesktop() down the
// variable's path.
xcb_connection_t *x11Connection() {
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The launcher shows its busy feedback until the launched program says the launch is over; the start that got the
// token has handed it to us and ended. Startup-notification messages travel in 20-byte pieces to the root window.
void endStartupNotification(xcb_connection_t *connection, xcb_window_t sender, const std::string &token) {
    std::string message = "remove: ID=\"";
    for (const char character : token) {
        // Quotes and backslashes in the token are escaped, as they would otherwise end or alter
        // the quoted ID.
        if (character == '"' || character == '\\') {
            message += '\\';
        }
        message += character;
    }
    message += '"';
    // The terminating zero is part of the message and tells the receiver where it ends.
    message += '\0';
    const auto begin = atomNamed(connection, "_NET_STARTUP_INFO_BEGIN");
    const auto more = atomNamed(connection, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) {
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // An 18-character token gives 12 + 18 + 2 = 32 bytes, sent as a first piece of 20 and a second
    // of 12. The event starts zeroed, so the rest of a short piece is zeros.
    for (std::size_t offset = 0; offset < message.size(); offset += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        event.type = offset == 0 ? begin : more;
        const std::size_t length = std::min<std::size_t>(20, message.size() - offset);
        std::memcpy(event.data.data8, message.data() + offset, length);
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char *>(&event));
    }
}

// The window manager reads the startup id when the window is mapped, and activates a window that is mapped already
// when its startup id changes.
void presentStartupId(xcb_connection_t *connection, const QWidget &window, const std::string &token) {
    const auto property = atomNamed(connection, "_NET_STARTUP_ID");
    const auto type = atomNamed(connection, "UTF8_STRING");
    if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE) {
        return;
    }
    // winId() creates the native window if there is none yet, so the property can be set before
    // the window is mapped.
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, property, type, 8,
                        static_cast<std::uint32_t>(token.size()), token.data());
    endStartupNotification(connection, id, token);
    // The requests above are only buffered until this flush.
    xcb_flush(connection);
}

void activateOnDesktop(QWidget &window, const std::optional<std::string> &token) {
    if (token) {
        if (auto *connection = x11Connection()) {
            presentStartupId(connection, window, *token);
        } else {
            qputenv(WindowActivation::tokenVariable, QByteArray::fromStdString(*token));
        }
    }
    window.raise();
    // Activation waits for the next turn of the event loop, because a window met in its show event
    // is not mapped yet. The variable has to last until then too.
    QTimer::singleShot(0, &window, [window = QPointer<QWidget>(&window)] {
        if (window && window->windowHandle() != nullptr) {
            window->windowHandle()->requestActivate();
        }
        // Used once: a later window must not present a spent token.
        qunsetenv(WindowActivation::tokenVariable);
    });
}

// Menus and tooltips are windows to Qt as well; checking the type keeps them from using up a
// request or counting as the last active window.
bool isTopLevel(const QWidget &widget) {
    return widget.isWindow() && (widget.windowType() == Qt::Window || widget.windowType() == Qt::Dialog);
}

} // namespace

WindowActivation::WindowActivation(QObject *parent) : QObject(parent), activate(&activateOnDesktop) {
    qApp->installEventFilter(this);
    // The earlier forward is kept for the destructor to put back, since this one captures `this`
    // and must not outlive the object.
    replacedForward_ = WindowForward::replace([this](QWidget &window) { bringForward(window); });
}

WindowActivation::~WindowActivation() {
    WindowForward::replace(std::move(replacedForward_));
    qApp->removeEventFilter(this);
}

void WindowActivation::expect(std::optional<std::string> token) {
    // A request without a token still sets pending_, with an empty inner value, so it is served
    // like the others.
    pending_ = std::move(token);
}

void WindowActivation::bringForward(QWidget &window) {
    const bool servedByShowing = pending_.has_value() && !window.isVisible();
    // A window shown now takes the pending request's token in its show event, before it is mapped.
    window.show();
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    // Showing a hidden window lets eventFilter() serve the request inside show(); returning here
    // avoids activating it twice. A window that was already visible still has its request pending
    // and goes on to the call below.
    if (servedByShowing && !pending_) {
        return;
    }
    // With no request pending this asks for activation without a token.
    activate(window, std::exchange(pending_, std::nullopt).value_or(std::nullopt));
}

QWidget *WindowActivation::frontWindow() const {
    // lastActive_ turns null by itself when its window is destroyed.
    if (lastActive_ && lastActive_->isVisible()) {
        return lastActive_;
    }
    for (auto *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && isTopLevel(*widget)) {
            return widget;
        }
    }
    return nullptr;
}

bool WindowActivation::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::WindowActivate) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget != nullptr && isTopLevel(*widget)) {
            lastActive_ = widget;
        }
    }
    // Comes before the show check, so a request dropped here cannot be served by the same event.
    if (pending_ && event->type() == QEvent::ApplicationStateChange &&
        QGuiApplication::applicationState() == Qt::ApplicationActive) {
        pending_.reset();
    }
    // The show event comes before the window is mapped.
    if (pending_ && event->type() == QEvent::Show) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget != nullptr && isTopLevel(*widget)) {
            // pending_ is cleared before activate runs, so a window shown from within it does not
            // take the same token.
            const auto token = std::exchange(pending_, std::nullopt).value_or(std::nullopt);
            activate(*widget, token);
        }
    }
    // Events are observed and passed on, not consumed.
    return QObject::eventFilter(watched, event);
}

} // namespace kestro
