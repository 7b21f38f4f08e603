#pragma once

#include "App/Menus/MenuCommands.h"

namespace kestro {

class AppCommands;
class AppDelegate;
class ArchiveDocumentController;

// The menus' commands carried out by the program: the delegate's windows, the commands, and the archive window in
// front. The commands hold no state of their own. Main thread only.
class AppMenuCommands : public MenuCommands {
public:
    // All three must outlive this object.
    AppMenuCommands(AppDelegate &delegate, AppCommands &commands, ArchiveDocumentController &documents);

    void showSettings() override;
    void newArchive() override;
    void openDocument() override;
    QCoro::Task<std::optional<LoggedError>> openRecentDocument(Url url) override;
    void splitFromMenu() override;
    void joinFromMenu() override;
    void extractArchive() override;
    void extractArchiveTo() override;
    void testArchive() override;
    void showTaskCenter() override;
    void openInBrowser(const QUrl &url) override;
    void quit() override;

private:
    AppDelegate &delegate_;
    AppCommands &commands_;
    ArchiveDocumentController &documents_;
};

} // namespace kestro
