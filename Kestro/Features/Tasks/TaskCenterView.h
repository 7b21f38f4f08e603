#pragma once

#include <vector>

#include <QWidget>

#include "KestroSupport/Uuid.h"

class QAction;
class QIcon;
class QItemSelection;
class QMenu;
class QStackedWidget;
class QTableView;

namespace kestro {

class CPUMonitorPresenter;
class TaskCenterBottomBar;
class TaskCenterModel;
class TaskTableModel;

// The Task Center's content: the table of records (or the empty state), the bottom bar, the job actions with their
// shortcuts and the table's context menu. It holds no state of its own: selection and enabling come from the model.
class TaskCenterView : public QWidget {
    Q_OBJECT

public:
    TaskCenterView(TaskCenterModel &model, CPUMonitorPresenter *cpuMonitor, QWidget *parent = nullptr);

    // The toolbar's actions in order; a null entry stands for the flexible space.
    QList<QAction *> toolbarActions() const;

    QTableView *table() const { return table_; }
    TaskCenterBottomBar *bottomBar() const { return bottomBar_; }
    // The context menu for the row at `position` in the table's viewport (none: no row); the caller shows it.
    QMenu *makeContextMenu(const QPoint &position);
    // Selects the rows of these records, the keyboard on the first of them in the table's order, scrolled into view.
    // Records no longer in the history are passed over.
    void showRecords(const std::vector<Uuid> &ids);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QAction *makeAction(const char *key, const QIcon &icon, void (TaskCenterModel::*action)());
    void installShortcuts();
    void showContent();
    void updateActions();
    void takeSelectionFromTable();
    void showModelSelection();
    void focusTable();

    TaskCenterModel &model_;
    TaskTableModel *tableModel_;
    QStackedWidget *stack_;
    QTableView *table_;
    TaskCenterBottomBar *bottomBar_;
    QAction *pause_;
    QAction *resume_;
    QAction *cancel_;
    QAction *retry_;
    QAction *reveal_;
    QAction *clear_;
    // Set while the table's selection is written from the model's, so the write does not echo back.
    bool showingModelSelection_ = false;
};

} // namespace kestro
