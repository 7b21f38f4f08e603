#pragma once

#include <QMainWindow>

class QSettings;

namespace kestro {

class CPUMonitorPresenter;
class TaskCenterModel;
class TaskCenterView;

// The one window of every recorded job. It is made once and then only shown and hidden: closing it hides it, and
// the model with its selection lives on. Its frame is kept under the name "tasks" each time it is hidden and when
// the program ends with it open.
class TaskCenterWindow : public QMainWindow {
    Q_OBJECT

public:
    // `settings` keeps the frame and must outlive the window; `cpuMonitor` may be null.
    TaskCenterWindow(TaskCenterModel &model, CPUMonitorPresenter *cpuMonitor, QSettings &settings,
                     QWidget *parent = nullptr);
    ~TaskCenterWindow() override;

    // Shows the window, or brings it to the front when it is already shown or minimised.
    void showWindow();

    TaskCenterView *view() const { return view_; }

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void keepFrame();
    void restoreFrame();

    TaskCenterView *view_;
    QSettings &settings_;
};

} // namespace kestro
