/*
 * Settles which process serves the session, and carries requests from later starts to it over the
 * session bus. own() tries to take the name; where that fails, handOver() packs the launch into an
 * Activate or Open call. In the owning process the slots of the same names unpack it into
 * LaunchArguments and emit requested(), so a forwarded start ends up in the same form as a direct
 * one.
 */
#include "App/Shell/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "KestroSupport/Log.h"

namespace kestro {
namespace {

// The platform-data keys of the two token kinds; a forwarding start sends its one token under both, as the
// receiver cannot know which the desktop reads.
constexpr auto activationTokenKey = "activation-token";
constexpr auto startupIdKey = "desktop-startup-id";

// Without a token the map stays empty, and the receiver's tokenIn() then finds nothing.
QVariantMap platformData(const LaunchArguments &launch) {
    QVariantMap data;
    if (launch.activationToken) {
        const auto token = QString::fromStdString(*launch.activationToken);
        data.insert(QString::fromLatin1(activationTokenKey), token);
        data.insert(QString::fromLatin1(startupIdKey), token);
    }
    return data;
}

// The activation token wins when both keys are present. A missing key reads as an empty string, so
// absent and empty values both count as no token.
std::optional<std::string> tokenIn(const QVariantMap &platformData) {
    for (const auto *key : {activationTokenKey, startupIdKey}) {
        const auto token = platformData.value(QString::fromLatin1(key)).toString();
        if (!token.isEmpty()) {
            return token.toStdString();
        }
    }
    return std::nullopt;
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

bool SingleInstance::own() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        Log::app().warning("No session bus: running without single-instance forwarding");
        return true;
    }
    // Exported before the name is owned, so no forwarded start can find the name without the object.
    bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    // Not queueing makes a lost race fail at once instead of leaving this process waiting for the
    // name, and refusing replacement keeps a later start from taking it over.
    const auto reply = bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        return true;
    }
    // The name went to another process, so the object exported above is withdrawn again.
    bus.unregisterObject(objectPath);
    return false;
}

bool SingleInstance::handOver(const LaunchArguments &launch) {
    if (launch.urls.empty() && launch.background) {
        return true;
    }
    auto call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                       launch.urls.empty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    // Open takes the URIs before the platform data while Activate takes the platform data alone,
    // so the order of the arguments must match the slot's signature.
    if (!launch.urls.empty()) {
        QStringList uris;
        for (const auto &text : launch.forwarded()) {
            uris << QString::fromStdString(text);
        }
        call << uris;
    }
    call << platformData(launch);
    // Blocks for up to 25 seconds without running the event loop. An error and a timeout both come
    // back as something other than a reply, and so return false.
    const auto answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 25000);
    if (answer.type() == QDBusMessage::ReplyMessage) {
        return true;
    }
    Log::app().error("The running program did not take the request: " + answer.errorName().toStdString());
    return false;
}

void SingleInstance::Activate(const QVariantMap &platformData) {
    LaunchArguments launch;
    launch.activationToken = tokenIn(platformData);
    Q_EMIT requested(launch);
}

void SingleInstance::Open(const QStringList &uris, const QVariantMap &platformData) {
    std::vector<std::string> texts;
    for (const auto &uri : uris) {
        texts.push_back(uri.toStdString());
    }
    // The texts are parsed like a command line, against this process's current folder.
    auto launch = LaunchArguments::parse(texts);
    // One path that cannot be resolved refuses the whole request: nothing is emitted, even for
    // URIs that did resolve.
    if (!launch.unresolved.empty()) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("Cannot resolve ") +
                                                    QString::fromStdString(launch.unresolved.front()) +
                                                    QStringLiteral(": the program's current folder no longer exists"));
        return;
    }
    launch.activationToken = tokenIn(platformData);
    Q_EMIT requested(launch);
}

void SingleInstance::ActivateAction(const QString &actionName, const QVariantList &, const QVariantMap &) {
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No action is named ") + actionName);
}

} // namespace kestro
