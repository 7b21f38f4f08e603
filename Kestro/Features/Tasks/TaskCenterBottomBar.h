#pragma once

#include <QWidget>

class QComboBox;
class QLabel;

namespace kestro {

class CoreLoadView;
class CPUMonitorPresenter;
class TaskCenterModel;

// The Task Center's foot: the counts, the processor load while jobs run and the queue-completion choice.
class TaskCenterBottomBar : public QWidget {
    Q_OBJECT

public:
    // `cpuMonitor` may be null: then no load is shown.
    TaskCenterBottomBar(TaskCenterModel &model, CPUMonitorPresenter *cpuMonitor, QWidget *parent = nullptr);

    QComboBox *completionPicker() const { return picker_; }

private:
    void refresh();
    void showCompletion();

    TaskCenterModel &model_;
    CPUMonitorPresenter *cpuMonitor_;
    QLabel *counts_;
    QWidget *loadDivider_;
    CoreLoadView *load_;
    QComboBox *picker_;
};

} // namespace kestro
