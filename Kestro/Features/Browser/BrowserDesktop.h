#pragma once

#include <functional>
#include <vector>

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "KestroSupport/Url.h"

namespace kestro {

// What an archive window hands to the rest of the desktop program: archives to open, files to compress, and the
// desktop's opener for extracted copies.
struct BrowserDesktop {
    std::function<void(std::vector<Url>)> openArchives{};
    // The compress sheet for the files, on the window.
    std::function<QCoro::Task<>(std::vector<Url>, QPointer<QWidget> window)> compress{};
    std::function<bool(const QUrl &)> openUrl = &QDesktopServices::openUrl;
};

} // namespace kestro
