#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QDesktopServices>
#include <QDir>
#include <QPointer>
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
    std::shared_ptr<DraggedFiles> draggedFiles = std::make_shared<DraggedFiles>(QDir::tempPath().toStdString());
};

} // namespace kestro
