#pragma once

#include <optional>

#include <QObject>
#include <QStringList>

namespace kestro {

// One running program per session: the first start owns a well-known name on the session bus, and every later start
// hands its arguments to it there and ends. The session bus admits only the user's own processes.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tavmir.kestro.Application")

public:
    static constexpr const char *serviceName = "com.tavmir.kestro";
    static constexpr const char *objectPath = "/com/tavmir/kestro";
    static constexpr const char *interfaceName = "com.tavmir.kestro.Application";

    enum class Role {
        // This process owns the name and now receives later starts' arguments.
        primary,
        // Another process owns the name and took the arguments.
        forwarded,
        // No session bus, or the name could be neither owned nor reached: the program runs on its own.
        alone,
    };

    explicit SingleInstance(QObject *parent = nullptr);

    // Owns the name, or forwards `arguments` to its owner.
    Role claim(const QStringList &arguments);

public Q_SLOTS:
    // The bus method a later start calls.
    Q_SCRIPTABLE void Open(const QStringList &arguments);

Q_SIGNALS:
    void argumentsReceived(const QStringList &arguments);
};

} // namespace kestro
