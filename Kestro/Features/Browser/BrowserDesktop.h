#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QDesktopServices>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "Features/Browser/DraggedFiles.h"
#include "KestroSupport/Url.h"

namespace kestro {

// What an archive window hands to the rest of the desktop program: archives to open, files to compress, the
// desktop's opener for extracted copies, and the place for dragged-out files, shared by every window that copies it.
struct BrowserDesktop {
    std::function<void(std::vector<Url>)> openArchives{};
    // The compress sheet for the files, on the window.
    std::function<QCoro::Task<>(std::vector<Url>, QPointer<QWidget> window)> compress{};
    std::function<bool(const QUrl &)> openUrl = &QDesktopServices::openUrl;
    // Whether the desktop's own opener is there at all, to tell its absence from a file no application takes.
    std::function<bool()> hasOpener = [] {
        return !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
    };
    std::shared_ptr<DraggedFiles> draggedFiles = std::make_shared<DraggedFiles>(QDir::tempPath().toStdString());
};

} // namespace kestro
