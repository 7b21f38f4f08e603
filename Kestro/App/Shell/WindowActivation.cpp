#include "App/Shell/WindowActivation.h"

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

namespace kestro {
namespace {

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

// The window manager reads the startup id when the window is mapped, so it is set before.
void setStartupId(const QWidget &window, const std::string &token) {
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) {
        return;
    }
    auto *connection = x11->connection();
    const auto property = atomNamed(connection, "_NET_STARTUP_ID");
    const auto type = atomNamed(connection, "UTF8_STRING");
    if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE) {
        return;
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), property, type, 8,
                        static_cast<std::uint32_t>(token.size()), token.data());
    xcb_flush(connection);
}

bool isTopLevel(const QWidget &widget) {
    return widget.isWindow() && (widget.windowType() == Qt::Window || widget.windowType() == Qt::Dialog);
}

} // namespace

WindowActivation::WindowActivation(QObject *parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

WindowActivation::~WindowActivation() {
    qApp->removeEventFilter(this);
}

void WindowActivation::expect(std::string token) {
    token_ = std::move(token);
}

bool WindowActivation::eventFilter(QObject *watched, QEvent *event) {
    // The show event comes before the window is mapped.
    if (event->type() == QEvent::Show && token_) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget != nullptr && isTopLevel(*widget)) {
            const auto token = std::exchange(token_, std::nullopt);
            apply(*widget, *token);
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowActivation::apply(QWidget &window, const std::string &token) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        setStartupId(window, token);
    } else {
        qputenv(tokenVariable, QByteArray::fromStdString(token));
    }
    QTimer::singleShot(0, this, [window = QPointer<QWidget>(&window)] {
        if (window && window->windowHandle() != nullptr) {
            window->windowHandle()->requestActivate();
        }
        // Used once: a later window must not present a spent token.
        qunsetenv(tokenVariable);
    });
}

} // namespace kestro
