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

    enum class Role {
        // This process owns the name and now receives later starts' requests.
        primary,
        // Another process owns the name and took the request.
        forwarded,
        // No session bus, or the name could be neither owned nor reached: the program may run on its own.
        alone,
    };

    explicit SingleInstance(QObject *parent = nullptr);

    // Owns the name, or hands `launch` to its owner: URLs through Open, a plain start through Activate, the
    // activation token in the platform data. A start in the background with nothing to hand over only ends.
    Role claim(const LaunchArguments &launch);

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
