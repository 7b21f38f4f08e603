#include "Shell/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "KestroSupport/Log.h"

namespace kestro {

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::Role SingleInstance::claim(const QStringList &arguments) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        Log::app().warning("No session bus: running without single-instance forwarding");
        return Role::alone;
    }
    // Exported before the name is owned, so no forwarded start can find the name without the object.
    bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    const auto reply = bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        return Role::primary;
    }
    bus.unregisterObject(objectPath);
    auto call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Open"));
    call << arguments;
    const auto answer = bus.call(call, QDBus::Block, 25000);
    if (answer.type() == QDBusMessage::ReplyMessage) {
        return Role::forwarded;
    }
    Log::app().error("The running program did not take the arguments: " + answer.errorName().toStdString());
    return Role::alone;
}

void SingleInstance::Open(const QStringList &arguments) {
    Q_EMIT argumentsReceived(arguments);
}

} // namespace kestro
