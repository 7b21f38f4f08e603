// The live desktop operations of the post-actions, over the freedesktop services of the session.
#include <memory>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <canberra.h>

#include "KestroCore/L10n.h"
#include "KestroEngine/Trash.h"
#include "KestroSupport/Log.h"
#include "Services/Jobs/LivePostActions.h"

namespace kestro {
namespace {

constexpr int busTimeoutMilliseconds = 5000;

QString qString(const std::string &text) {
    return QString::fromStdString(text);
}

// Runs `done` with the call's error name, or an empty name on success, once the bus answers.
void callAsync(const QDBusMessage &message, std::function<void(const QString &errorName)> done) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        done(QStringLiteral("org.freedesktop.DBus.Error.NoServer"));
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, busTimeoutMilliseconds));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher *call) {
                         done(call->isError() ? call->error().name() : QString());
                         call->deleteLater();
                     });
}

void showItems(const std::vector<Url> &items, std::function<void()> failed) {
    QStringList uris;
    for (const auto &item : items) {
        uris << qString(item.absoluteString());
    }
    auto message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    message << uris << QString();
    callAsync(message, [failed = std::move(failed)](const QString &errorName) {
        if (!errorName.isEmpty()) {
            failed();
        }
    });
}

bool openFolder(const Url &folder) {
    return QDesktopServices::openUrl(QUrl(qString(folder.absoluteString())));
}

bool hasOpener() {
    return !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
}

void playCompletionSound() {
    // One context for the whole run: creating it connects to the sound server.
    static const std::unique_ptr<ca_context, decltype(&ca_context_destroy)> context = [] {
        ca_context *created = nullptr;
        if (ca_context_create(&created) != CA_SUCCESS) {
            created = nullptr;
        }
        return std::unique_ptr<ca_context, decltype(&ca_context_destroy)>(created, &ca_context_destroy);
    }();
    if (context) {
        // A theme without the sound plays nothing, which is no error.
        ca_context_play(context.get(), 0, CA_PROP_EVENT_ID, "complete", nullptr);
    }
}

// A notification's body is markup to the servers that offer it; the names in ours are shown as written. (Servers
// show the summary as plain text.)
QString bodyAsWritten(const std::string &body) {
    QString escaped;
    for (const QChar character : qString(body)) {
        if (character == QLatin1Char('&')) {
            escaped += QLatin1String("&amp;");
        } else if (character == QLatin1Char('<')) {
            escaped += QLatin1String("&lt;");
        } else if (character == QLatin1Char('>')) {
            escaped += QLatin1String("&gt;");
        } else {
            escaped += character;
        }
    }
    return escaped;
}

void postNotification(const std::string &title, const std::string &body) {
    auto message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    message << qString(L10n::string("app.name")) << 0U << QString() << qString(title) << bodyAsWritten(body)
            << QStringList() << QVariantMap() << -1;
    callAsync(message, [](const QString &errorName) {
        if (!errorName.isEmpty()) {
            Log::app().warning("Notification authorization failed: " + errorName.toStdString());
        }
    });
}

} // namespace

LivePostActions::Desktop LivePostActions::freedesktop(std::shared_ptr<const Trash> trash,
                                                      std::function<void(const std::string &)> warn) {
    // The Trash that replaced items go to: the same rules for the file system an item lies on, and the home Trash
    // by copying where that file system has none.
    auto moveToTrash = [trash = std::move(trash)](const Url &item) {
        if (!trash) {
            return std::make_error_code(std::errc::operation_not_supported);
        }
        return trash->moveToTrash(item.path(), item.path());
    };
    return {&showItems,         &openFolder,       &hasOpener, std::move(warn),
            &playCompletionSound, &postNotification, std::move(moveToTrash)};
}

} // namespace kestro
