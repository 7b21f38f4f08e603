/*
 * Puts the Task Center's view and its actions into a main window with a fixed toolbar, and carries
 * the window's frame from one run to the next through the settings. The constructor restores the
 * frame last, after the minimum size, the content and the toolbar are in place. hideEvent and the
 * destructor store it through the same key.
 */
#include "Features/Tasks/TaskCenterWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSizePolicy>
#include <QStyle>
#include <QToolBar>

#include "Features/Tasks/TaskCenterView.h"
#include "KestroCore/L10n.h"
#include "Shared/Components/CloseKey.h"
#include "Shared/Components/WindowForward.h"

namespace kestro {
namespace {

constexpr QSize defaultFrameSize{820, 480};
constexpr QSize smallestFrameSize{640, 360};
const char *const frameKey = "tasks/geometry";

} // namespace

TaskCenterWindow::TaskCenterWindow(TaskCenterModel &model, CPUMonitorPresenter *cpuMonitor, QSettings &settings,
                                   QWidget *parent)
    : QMainWindow(parent), view_(new TaskCenterView(model, cpuMonitor, this)), settings_(settings) {
    setObjectName("tasks");
    setWindowTitle(QString::fromStdString(L10n::string("tasks.title")));
    installCloseKey(*this);
    setMinimumSize(smallestFrameSize);
    setCentralWidget(view_);

    auto *toolbar = addToolBar(windowTitle());
    toolbar->setObjectName("tasks.toolbar");
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Together with the context menu turned off below, this keeps the user from hiding the toolbar
    // through the window's own menu.
    toolbar->toggleViewAction()->setEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    for (auto *action : view_->toolbarActions()) {
        // An empty widget that expands acts as the flexible space and pushes the actions after it
        // to the far end.
        if (action == nullptr) {
            auto *space = new QWidget(toolbar);
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            toolbar->addWidget(space);
        } else {
            toolbar->addAction(action);
        }
    }
    restoreFrame();
}

// The base destructor can no longer reach this class's hideEvent, so a window still open is
// handled here.
TaskCenterWindow::~TaskCenterWindow() {
    // The program ending with the window open keeps its frame too.
    if (isVisible()) {
        keepFrame();
    }
}

void TaskCenterWindow::keepFrame() {
    settings_.setValue(frameKey, saveGeometry());
}

void TaskCenterWindow::restoreFrame() {
    // With nothing stored the byte array is empty and restoreGeometry returns false. The default
    // frame is then centred: 820 by 480 in a free area of 1920 by 1040 at the origin starts at
    // 550, 280.
    if (restoreGeometry(settings_.value(frameKey).toByteArray())) {
        return;
    }
    resize(defaultFrameSize);
    if (const auto *screen = QGuiApplication::primaryScreen()) {
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
    }
}

void TaskCenterWindow::showWindow() {
    WindowForward::bringForward(*this);
}

void TaskCenterWindow::hideEvent(QHideEvent *event) {
    keepFrame();
    QMainWindow::hideEvent(event);
}

} // namespace kestro
