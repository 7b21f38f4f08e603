#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include "Features/Browser/BrowserDesktop.h"
#include "Features/Browser/BrowserJobs.h"
#include "KestroCore/ArchiveError.h"
#include "KestroCore/ExtractDestination.h"
#include "KestroSupport/Url.h"

class QSettings;

namespace kestro {

class ArchiveWindow;

// Every archive the program opens passes through here: one window per archive (an archive already open only has
// its window brought forward), placed where the last archive window was kept and cascaded from the others, or,
// as the user's double-click setting says, extracted at once or asked about first. Main thread only.
class ArchiveDocumentController : public QObject {
    Q_OBJECT

public:
    // Where the size and place of archive windows are kept.
    static constexpr const char *autosaveName = "ArchiveBrowser";
    static constexpr int cascadeStep = 24;

    // How an open ended: a window (new or brought forward), an error, or neither when the user chose not to have
    // a window (extracted at once, or cancelled the question).
    struct OpenResult {
        QPointer<ArchiveWindow> window;
        bool wasAlreadyOpen = false;
        std::optional<ArchiveError> error;
    };

    // `state` keeps the window frame and the table columns; it must outlive the controller. An empty
    // `desktop.openArchives` is filled with this controller's own `open`.
    ArchiveDocumentController(BrowserJobs jobs, BrowserDesktop desktop, QSettings &state, QObject *parent = nullptr);
    ~ArchiveDocumentController() override;

    // The program's opener for an archive (command line, file manager, Open…, drops): starts the open and logs a
    // failure; `openDocument` has shown the failure with the error alert.
    void open(const Url &url);
    QCoro::Task<OpenResult> openDocument(Url url);

    // Lists and extracts one archive with the extraction settings and no window, running no follow-up action.
    static QCoro::Task<> extractDirectly(Url url, BrowserJobs jobs, ExtractDestination destination);

    // The listing of the archive at `url` that its window holds, with the window's password, while it is current
    // (see `ArchiveBrowserModel::listingIsCurrent`): jobs over that file take it instead of listing it again.
    std::optional<JobCoordinator::Listing> currentListing(const Url &url) const;

    std::vector<ArchiveWindow *> windows() const;
    // The active archive window, else the last one opened.
    ArchiveWindow *frontWindow() const;
    // The archive window the menu's archive commands act on: the active one only. None while another window is in
    // front (Settings, the Task Center, a sheet), whose shortcuts must not reach an archive window behind it.
    ArchiveWindow *activeWindow() const;

    // Told of every archive opened in a window, for the recent-documents list.
    std::function<void(const Url &)> noteRecentDocument;

private:
    QCoro::Task<OpenResult> openWindow(Url url, std::chrono::steady_clock::time_point requested);
    ArchiveWindow *windowFor(const std::string &key) const;
    void place(ArchiveWindow &window) const;

    BrowserJobs jobs_;
    BrowserDesktop desktop_;
    QSettings &state_;
    // By the archive's resolved path, in the order opened.
    std::vector<std::pair<std::string, QPointer<ArchiveWindow>>> windows_;
};

} // namespace kestro
