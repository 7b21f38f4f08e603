#pragma once

#include <functional>
#include <vector>

#include <QDBusConnection>
#include <QUrl>

#include "KestroSupport/Url.h"

namespace kestro {

// Selects items in the desktop's file manager through org.freedesktop.FileManager1.ShowItems. When no file manager
// answers on the session bus, it opens the folders that hold the items instead.
class FileManagerReveal {
public:
    using FolderOpener = std::function<bool(const QUrl &)>;

    // The standard form: the session bus and `QDesktopServices::openUrl`.
    FileManagerReveal();
    FileManagerReveal(QDBusConnection bus, FolderOpener openFolder);

    // Returns at once; the fallback, when needed, runs once the bus has answered.
    void reveal(const std::vector<Url> &items) const;

private:
    QDBusConnection bus_;
    FolderOpener openFolder_;
};

} // namespace kestro
