#pragma once

#include <chrono>

#include <QMainWindow>

#include "Features/Browser/ArchiveBrowserModel.h"
#include "Features/Browser/BrowserDesktop.h"
#include "Features/Browser/BrowserJobs.h"
#include "Features/Browser/QuickLookController.h"

class QSettings;

namespace kestro {

class ArchiveBrowserView;

// The window of one open archive: it owns the archive's model, its preview controller and the browser view, and
// answers the program's Extract, Extract To and Test commands. Closing it stops its listing and quiet extractions,
// closes its preview and removes its scratch folders; the window then deletes itself.
class ArchiveWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{900, 600};
    static constexpr QSize minimumContentSize{640, 400};

    ArchiveWindow(Url url, BrowserJobs jobs, BrowserDesktop desktop, QSettings &state, QWidget *parent = nullptr);
    ~ArchiveWindow() override;

    const Url &url() const { return model_.url(); }
    ArchiveBrowserModel &model() { return model_; }
    QuickLookController &quickLook() { return quickLook_; }
    ArchiveBrowserView &view() { return *view_; }

    // Logs the time from `requested` to the first painted rows, once.
    void reportFirstRowsSince(std::chrono::steady_clock::time_point requested);

    void extractArchive();
    void extractArchiveTo();
    void testArchive();

Q_SIGNALS:
    void closing();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void run(QCoro::Task<> (ArchiveBrowserModel::*operation)(QPointer<QWidget>));

    ArchiveBrowserModel model_;
    QuickLookController quickLook_;
    ArchiveBrowserView *view_;
};

} // namespace kestro
