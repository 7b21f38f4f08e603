/*
 * Turns the task model's records into table cells. The constructor copies the rows, and each
 * history change runs refresh(), which either resets the table or only announces new values. Views
 * then read the copy through data(), which picks the record by row and answers by role: text from
 * display(), tooltips, colours, alignment, and the raw values from which the delegate paints chips
 * and bars. Progress, speed and byte texts are asked from the task model at that moment, not
 * stored here.
 */
#include "Features/Tasks/TaskTableModel.h"

#include <algorithm>
#include <string>
#include <vector>

#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/PlainText.h"

namespace kestro {
namespace {

const char *headerKey(int column) {
    switch (column) {
    case TaskTableModel::name:
        return "tasks.column.name";
    case TaskTableModel::status:
        return "tasks.column.status";
    case TaskTableModel::progress:
        return "tasks.column.progress";
    case TaskTableModel::speed:
        return "tasks.column.speed";
    case TaskTableModel::remaining:
        return "tasks.column.remaining";
    case TaskTableModel::processed:
        return "tasks.column.processed";
    default:
        return "tasks.column.total";
    }
}

// The localisation key of a state's label.
const char *statusKey(const TaskState &state) {
    switch (state.kind()) {
    case TaskState::Case::queued:
        return "tasks.status.queued";
    case TaskState::Case::running:
        return "tasks.status.running";
    case TaskState::Case::paused:
        return "tasks.status.paused";
    case TaskState::Case::finished:
        return "tasks.status.finished";
    case TaskState::Case::cancelled:
        return "tasks.status.cancelled";
    case TaskState::Case::failed:
        return "tasks.status.failed";
    }
    // Reached only if kind() holds a value outside the cases above; the switch has no default, so
    // compilers can warn when a new state lacks a label.
    return "tasks.status.queued";
}

// A job that ended with damaged, failed or skipped items is finished all the same; its label says so.
bool finishedWithProblems(const TaskRecord &record) {
    return record.state.kind() == TaskState::Case::finished && record.problemCount > 0;
}

// Order counts: the same records in a different order are not equal, so a mere move also leads to
// a reset in refresh().
bool sameIds(const std::vector<TaskRecord> &left, const std::vector<TaskRecord> &right) {
    return std::ranges::equal(left, right, [](const TaskRecord &a, const TaskRecord &b) { return a.id == b.id; });
}

} // namespace

// The table keeps a reference to `model`, which must therefore outlive it. The first rows are
// taken here, so the table is filled before any change is signalled.
TaskTableModel::TaskTableModel(TaskCenterModel &model, QObject *parent)
    : QAbstractTableModel(parent), model_(model), rows_(model.rows()) {
    connect(&model_, &TaskCenterModel::historyChanged, this, &TaskTableModel::refresh);
}

void TaskTableModel::refresh() {
    auto rows = model_.rows();
    if (!sameIds(rows, rows_)) {
        // Rows came, went or moved: the view rebuilds its rows and takes the selection from the model again.
        beginResetModel();
        // The swap has to happen between the begin and end calls, since views may not see the row
        // count change outside a reset.
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // Same records in the same places: only values differ, so the views keep their selection and
    // scroll position and just repaint.
    rows_ = std::move(rows);
    // With no rows the lower corner would be row -1, which is not a valid index.
    if (!rows_.empty()) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columns - 1));
    }
}

std::optional<int> TaskTableModel::rowOf(const Uuid &id) const {
    // A linear search by id; an id that is not in the snapshot gives no row rather than an error.
    const auto found = std::ranges::find(rows_, id, &TaskRecord::id);
    return found == rows_.end() ? std::nullopt : std::optional(static_cast<int>(found - rows_.begin()));
}

int TaskTableModel::rowCount(const QModelIndex &parent) const {
    // Cells have no children. Answering with the row count for a valid parent would make the table
    // look like a tree.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TaskTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : columns;
}

std::string TaskTableModel::statusHelp(const TaskRecord &record) {
    if (!finishedWithProblems(record)) {
        return record.skippedEverything ? L10n::string("tasks.status.skipped.help") : record.state.reason();
    }
    // The items kept beside are problems of their own, each told by its name.
    const auto otherProblems = record.problemCount - std::ssize(record.keptBeside);
    std::vector<std::string> lines;
    if (otherProblems > 0) {
        lines.push_back(L10n::format("tasks.status.problems.help %lld", {otherProblems}));
    }
    for (const auto &kept : record.keptBeside) {
        lines.push_back(L10n::format("tasks.status.keptBeside %@", {kept}));
    }
    std::string help;
    for (const auto &line : lines) {
        // The newline goes before each line but the first, so the help has no blank line at its
        // end.
        help += (help.empty() ? "" : "\n") + line;
    }
    return help;
}

QVariant TaskTableModel::display(const TaskRecord &record, int column) const {
    switch (column) {
    case name:
        return QString::fromStdString(record.name);
    case status:
        // The order of these checks decides which label wins: problems come before "skipped", and
        // "skipped" before the count of renamed items.
        if (finishedWithProblems(record)) {
            return QString::fromStdString(L10n::format("tasks.status.problems %lld", {record.problemCount}));
        }
        if (record.skippedEverything) {
            return QString::fromStdString(L10n::string("tasks.status.skipped"));
        }
        if (record.state.kind() == TaskState::Case::finished && record.renamedCount > 0) {
            return QString::fromStdString(L10n::format("tasks.status.renamed %lld", {record.renamedCount}));
        }
        return QString::fromStdString(L10n::string(statusKey(record.state)));
    case progress:
        // Stays empty exactly when the delegate draws a bar: there is a fraction, or the record is
        // running and gets the busy bar. Otherwise a dash fills the cell.
        return model_.fraction(record) || record.state.kind() == TaskState::Case::running ? QVariant()
                                                                                          : QStringLiteral("\u2014");
    case speed:
        return QString::fromStdString(model_.speedText(record));
    case remaining:
        return QString::fromStdString(model_.remainingText(record));
    case processed:
        return QString::fromStdString(model_.processedText(record));
    default:
        return QString::fromStdString(model_.totalText(record));
    }
}

QVariant TaskTableModel::data(const QModelIndex &index, int role) const {
    // A view may still hold an index from before the rows shrank; record() would throw for it.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const auto &row = record(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return display(row, index.column());
    case Qt::ToolTipRole:
        if (index.column() == name) {
            // Qt renders tooltip text that looks like rich text as markup, and a name can contain
            // such characters.
            return PlainText::toolTip(QString::fromStdString(row.name));
        }
        if (index.column() == status) {
            return PlainText::toolTip(QString::fromStdString(statusHelp(row)));
        }
        return {};
    case Qt::ForegroundRole:
        // This and the alignment below compare column numbers, so they depend on the order of the
        // Column enum.
        return index.column() >= progress ? QVariant(KestroColor::text2()) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() >= speed ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case FractionRole:
        // The test is whether a fraction exists, not whether it is above zero: 0.0 is returned and
        // gives an empty bar, not a busy one.
        if (const auto fraction = model_.fraction(row); index.column() == progress && fraction) {
            return *fraction;
        }
        return {};
    case IndeterminateRole:
        // Never true together with a valid FractionRole, so the delegate has one kind of bar to
        // draw.
        return index.column() == progress && !model_.fraction(row) && row.state.kind() == TaskState::Case::running;
    case StateRole:
        return static_cast<int>(row.state.kind());
    case ProblemsRole:
        return finishedWithProblems(row);
    default:
        return {};
    }
}

QVariant TaskTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return QString::fromStdString(L10n::string(headerKey(section)));
    }
    // Uses the same column limit as the cells, so headings line up with their figures.
    if (role == Qt::TextAlignmentRole) {
        return section >= speed ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

} // namespace kestro
