#pragma once

#include <optional>
#include <vector>

#include <QAbstractTableModel>

#include "Features/Tasks/TaskCenterModel.h"

namespace kestro {

// The Task Center's rows as a Qt table: one row per record in the model's order, seven columns. It keeps a snapshot
// of the rows that it renews whenever the history changes, so painting never re-sorts the history.
class TaskTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { name, status, progress, speed, remaining, processed, total };
    static constexpr int columns = total + 1;
    enum Role {
        // The progress column: 0...1 as a double, or none.
        FractionRole = Qt::UserRole + 1,
        // The progress column: true for a running record whose total is not known yet.
        IndeterminateRole,
        // The status column: the record's `TaskState::Case` as an int.
        StateRole,
        // The status column: true for a finished record that met damaged, failed or skipped items.
        ProblemsRole,
    };

    explicit TaskTableModel(TaskCenterModel &model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const TaskRecord &record(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    std::optional<int> rowOf(const Uuid &id) const;

private:
    void refresh();
    QVariant display(const TaskRecord &record, int column) const;
    // The status column's help: the state's reason, or the problems and every old item kept beside.
    static std::string statusHelp(const TaskRecord &record);

    TaskCenterModel &model_;
    std::vector<TaskRecord> rows_;
};

} // namespace kestro
