#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "App/Shell/LaunchArguments.h"

namespace kestro {

// One running program per session: the first start owns the program's well-known name on the session bus and
// serves the desktop's application interface there (which also lets the desktop start the program through the
// bus, with links that never appear on a command line); every later start hands its request to it and ends. The
// session bus admits only the user's own processes.
class SingleInstance : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    static constexpr const char *serviceName = "com.tavmir.kestro";
    static constexpr const char *objectPath = "/com/tavmir/kestro";
    static constexpr const char *interfaceName = "org.freedesktop.Application";

    explicit SingleInstance(QObject *parent = nullptr);

    // Owns the name, so that this process receives later starts' requests. False only when another process owns
    // it: without a session bus there is nothing to own and the program runs on its own.
    bool own();
    // Hands `launch` to the name's owner: URLs through Open, a plain start through Activate, the activation token
    // in the platform data. True when the owner took it; a start in the background with nothing to hand over only
    // ends. False when the owner could not be reached: the program may then run on its own.
    bool handOver(const LaunchArguments &launch);

public Q_SLOTS:
    // The desktop's application interface.
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);
    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &platformData);
    // The program declares no actions: every name is refused.
    Q_SCRIPTABLE void ActivateAction(const QString &actionName, const QVariantList &parameter,
                                     const QVariantMap &platformData);

Q_SIGNALS:
    void requested(const LaunchArguments &launch);
};

} // namespace kestro
