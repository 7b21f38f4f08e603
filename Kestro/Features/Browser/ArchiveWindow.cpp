#include "Features/Browser/ArchiveWindow.h"

#include <QCloseEvent>
#include <QShortcut>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Browser/ArchiveBrowserView.h"
#include "Features/Browser/BrowserTableView.h"
#include "Features/Browser/FirstRowsReport.h"
#include "Shared/Components/CloseKey.h"
#include "Shared/DesignSystem/PlainText.h"

namespace kestro {

ArchiveWindow::ArchiveWindow(Url url, BrowserJobs jobs, BrowserDesktop desktop, QSettings &state, QWidget *parent)
    : QMainWindow(parent), model_(std::move(url), std::move(jobs)), quickLook_(model_),
      view_(new ArchiveBrowserView(model_, quickLook_, std::move(desktop), state, this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setCentralWidget(view_);
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
    setWindowTitle(PlainText::windowTitle(QString::fromStdString(model_.url().lastPathComponent())));
    setWindowFilePath(QString::fromStdString(model_.url().path()));
    model_.setWindow(this);
    installCloseKey(*this);
}

ArchiveWindow::~ArchiveWindow() {
    // The view reads the model and the controller to the end, so it goes before them.
    delete view_;
    quickLook_.cleanup();
}

void ArchiveWindow::reportFirstRowsSince(std::chrono::steady_clock::time_point requested) {
    new FirstRowsReport(model_, *view_->table()->viewport(), requested);
}

void ArchiveWindow::closeEvent(QCloseEvent *event) {
    Q_EMIT closing();
    // Nothing of a closed window asks or alerts: its listing and quiet extractions stop first; their folders go
    // once the jobs have let go of them.
    model_.close();
    quickLook_.cleanup();
    QMainWindow::closeEvent(event);
}

void ArchiveWindow::run(QCoro::Task<> (ArchiveBrowserModel::*operation)(QPointer<QWidget>)) {
    spawnOnMain([model = QPointer<ArchiveBrowserModel>(&model_), operation,
                 window = QPointer<QWidget>(this)]() -> QCoro::Task<> {
        if (model) {
            auto running = (model.data()->*operation)(window);
            co_await running;
        }
    });
}

void ArchiveWindow::extractArchive() {
    run(&ArchiveBrowserModel::extractDirectly);
}

void ArchiveWindow::extractArchiveTo() {
    run(&ArchiveBrowserModel::extractWithSheet);
}

void ArchiveWindow::testArchive() {
    run(&ArchiveBrowserModel::test);
}

} // namespace kestro
