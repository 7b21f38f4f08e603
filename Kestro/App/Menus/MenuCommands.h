#pragma once

#include <optional>

#include <QUrl>

#include <QCoro/QCoroTask>

#include "KestroSupport/Log.h"
#include "KestroSupport/Url.h"

namespace kestro {

// What the menus ask of the program. Each call forwards to a command of the program; calls return at once and start
// their own tasks for long work.
class MenuCommands {
public:
    virtual ~MenuCommands() = default;

    virtual void showSettings() = 0;
    virtual void newArchive() = 0;
    // The open dialog; the chosen archive opens through the document controller.
    virtual void openDocument() = 0;
    // Opens the archive at `url` and shows it; the error when the opening failed.
    virtual QCoro::Task<std::optional<LoggedError>> openRecentDocument(Url url) = 0;
    virtual void splitFromMenu() = 0;
    virtual void joinFromMenu() = 0;
    // The three act on the archive of the active window, and do nothing when it shows none.
    virtual void extractArchive() = 0;
    virtual void extractArchiveTo() = 0;
    virtual void testArchive() = 0;
    virtual void showTaskCenter() = 0;
    // In the user's default browser.
    virtual void openInBrowser(const QUrl &url) = 0;
    virtual void quit() = 0;
};

} // namespace kestro
