/*
 * Turns a list of items into one asynchronous ShowItems call on the session bus, with opening each
 * distinct containing folder as the fallback. The fallback runs directly when the bus is not
 * connected, or later from the reply handler when the call ends in an error. Both paths share
 * openContainingFolders and the injected folder opener, so they behave alike.
 */
#include "Features/Tasks/FileManagerReveal.h"

#include <utility>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "KestroSupport/Log.h"

namespace kestro {
namespace {

// Cleaning drops a trailing slash, which containingFolder relies on: QFileInfo("/a/b/").dir() is
// "/a/b" itself, while "/a/b" gives "/a".
QString localPath(const Url &item) {
    return QDir::cleanPath(QString::fromStdString(item.path()));
}

// The folder that holds an item; a folder's own parent, so that opening it shows the folder among its siblings.
QUrl containingFolder(const Url &item) {
    return QUrl::fromLocalFile(QFileInfo(localPath(item)).dir().absolutePath());
}

// Folders open in the order they first occur, each once: "/a/x", "/a/y" and "/b/z" open "/a" and
// "/b". A folder that fails to open is logged and the rest still follow.
void openContainingFolders(const std::vector<Url> &items, const FileManagerReveal::FolderOpener &openFolder) {
    QList<QUrl> folders;
    for (const auto &item : items) {
        const auto folder = containingFolder(item);
        if (!folders.contains(folder)) {
            folders.push_back(folder);
        }
    }
    for (const auto &folder : folders) {
        if (!openFolder(folder)) {
            Log::app().warning("Opening a folder in the file manager failed");
        }
    }
}

} // namespace

FileManagerReveal::FileManagerReveal()
    : FileManagerReveal(QDBusConnection::sessionBus(), [](const QUrl &url) { return QDesktopServices::openUrl(url); }) {
}

FileManagerReveal::FileManagerReveal(QDBusConnection bus, FolderOpener openFolder)
    : bus_(std::move(bus)), openFolder_(std::move(openFolder)) {}

void FileManagerReveal::reveal(const std::vector<Url> &items) const {
    if (items.empty()) {
        return;
    }
    if (!bus_.isConnected()) {
        openContainingFolders(items, openFolder_);
        return;
    }
    QStringList uris;
    for (const auto &item : items) {
        uris.push_back(QUrl::fromLocalFile(localPath(item)).toString(QUrl::FullyEncoded));
    }
    auto message = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems");
    message << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message));
    // The handler may run after reveal() has returned, so it holds its own copies of the items and
    // the opener. The watcher has no parent and must delete itself.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [watcher, items, openFolder = openFolder_](QDBusPendingCallWatcher *) {
                         watcher->deleteLater();
                         if (watcher->isError()) {
                             Log::app().info("No file manager answered ShowItems; opening the folders instead");
                             openContainingFolders(items, openFolder);
                         }
                     });
}

} // namespace kestro
