/*
 * Forwards menu commands to the delegate, the shared commands or the archive window in front,
 * which is looked up anew on each call, so no window pointer is kept between commands.
 */
#include "App/Shell/AppMenuCommands.h"

#include <QDesktopServices>

#include "App/Commands/AppCommands.h"
#include "App/Shell/AppDelegate.h"
#include "App/Shell/AppEnvironment.h"
#include "Features/Browser/ArchiveDocumentController.h"
#include "Features/Browser/ArchiveWindow.h"
#include "KestroCore/ArchiveError.h"

namespace kestro {

AppMenuCommands::AppMenuCommands(AppDelegate &delegate, AppCommands &commands, ArchiveDocumentController &documents)
    : delegate_(delegate), commands_(commands), documents_(documents) {}

void AppMenuCommands::showSettings() {
    delegate_.showSettings();
}

void AppMenuCommands::newArchive() {
    commands_.newArchive();
}

void AppMenuCommands::openDocument() {
    delegate_.showOpenPanel();
}

// A failure goes back to the caller as a logged error instead of being shown here; an empty
// optional means the document opened without one. After the wait only the local result is read, no
// member.
QCoro::Task<std::optional<LoggedError>> AppMenuCommands::openRecentDocument(Url url) {
    auto opening = documents_.openDocument(std::move(url));
    const auto result = co_await opening;
    if (result.error) {
        co_return loggedError(*result.error);
    }
    co_return std::nullopt;
}

void AppMenuCommands::splitFromMenu() {
    commands_.splitFromMenu();
}

void AppMenuCommands::joinFromMenu() {
    commands_.joinFromMenu();
}

void AppMenuCommands::extractArchive() {
    // With no active archive window the pointer is null and the command does nothing.
    if (auto *window = documents_.activeWindow()) {
        window->extractArchive();
    }
}

void AppMenuCommands::extractArchiveTo() {
    if (auto *window = documents_.activeWindow()) {
        window->extractArchiveTo();
    }
}

void AppMenuCommands::testArchive() {
    if (auto *window = documents_.activeWindow()) {
        window->testArchive();
    }
}

void AppMenuCommands::showTaskCenter() {
    // The first call fetches the current hook, the second runs it with no jobs, which keeps the
    // Task Center's own selection.
    delegate_.environment().showTaskCenter()({});
}

void AppMenuCommands::openInBrowser(const QUrl &url) {
    QDesktopServices::openUrl(url);
}

void AppMenuCommands::quit() {
    // Takes the environment's orderly path, so jobs end and stores announce their last change
    // before the application quits.
    delegate_.environment().quit();
}

} // namespace kestro
