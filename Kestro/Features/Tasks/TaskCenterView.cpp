/*
 * Builds the table, the empty state, the bottom bar and the actions, then keeps them in step with
 * a TaskCenterModel through signals. A selection made in the table goes through
 * takeSelectionFromTable to the model, and the model's selectionChanged signal leads back to
 * showModelSelection and updateActions; showingModelSelection_ breaks that circle. Selections are
 * passed as record ids, because a row number may mean another record after the history changes.
 * Toolbar actions, shortcuts and the context menu end in the same model methods.
 */
#include "Features/Tasks/TaskCenterView.h"

#include <algorithm>
#include <optional>

#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMenu>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "Features/Tasks/TaskCenterBottomBar.h"
#include "Features/Tasks/TaskCenterModel.h"
#include "Features/Tasks/TaskEmptyStateView.h"
#include "Features/Tasks/TaskTableDelegate.h"
#include "Features/Tasks/TaskTableModel.h"
#include "KestroCore/ByteCountFormatter.h"
#include "Shared/Components/LocalizedText.h"
#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {
namespace {

struct ColumnWidth {
    int minimum;
    int ideal;
};

constexpr ColumnWidth columnWidths[TaskTableModel::columns] = {{140, 220}, {72, 80}, {90, 120}, {60, 72},
                                                               {56, 64},   {70, 80}, {70, 80}};
// The cell's own padding on both sides and a little air.
constexpr int figureMargin = 16;

// The widest text of a column of byte figures, whose digits vary; none for the other columns.
QString widestFigure(int column) {
    // The sample goes through the formatter, so its unit and separators are the formatter's own
    // and not a guess at them.
    const std::string bytes = ByteCountFormatter::fileStyle(888'800'000);
    switch (column) {
    case TaskTableModel::speed:
        return QString::fromStdString(bytes + "/s");
    case TaskTableModel::processed:
    case TaskTableModel::total:
        return QString::fromStdString(bytes);
    default:
        // An empty text measures 0, so the figure for these columns is the bare margin of 16,
        // below every ideal width.
        return {};
    }
}

} // namespace

TaskCenterView::TaskCenterView(TaskCenterModel &model, CPUMonitorPresenter *cpuMonitor, QWidget *parent)
    : QWidget(parent), model_(model), tableModel_(new TaskTableModel(model, this)), stack_(new QStackedWidget(this)),
      table_(new QTableView(this)), bottomBar_(new TaskCenterBottomBar(model, cpuMonitor, this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // setModel gives the table a new selection model, so it must come before the connection to
    // selectionModel() further down.
    table_->setModel(tableModel_);
    table_->setItemDelegate(new TaskTableDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setWordWrap(false);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setAccessibleName(localized("tasks.title"));
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto *header = table_->horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    // The header has one minimum for all its sections, not one per column, so a single entry's
    // minimum serves the whole table.
    header->setMinimumSectionSize(columnWidths[TaskTableModel::remaining].minimum);
    for (int column = 0; column < TaskTableModel::columns; ++column) {
        // Never narrower than the header's own text, which a longer translation may need, nor than the widest
        // figure the column shows.
        const int figure = table_->fontMetrics().horizontalAdvance(widestFigure(column)) + figureMargin;
        // The largest of the three wins: an ideal of 80, a header hint of 95 and a figure of 74 +
        // 16 = 90 give 95.
        header->resizeSection(column, std::max({columnWidths[column].ideal, header->sectionSizeHint(column), figure}));
    }
    // The name column takes the width the others leave, which overrides the size the loop gave it.
    header->setSectionResizeMode(TaskTableModel::name, QHeaderView::Stretch);

    // Page 0 is the empty state and page 1 the table. showContent switches by these numbers, so
    // the two calls must keep their order.
    stack_->addWidget(new TaskEmptyStateView(stack_));
    stack_->addWidget(table_);
    layout->addWidget(stack_, 1);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    layout->addWidget(bottomBar_);

    pause_ = makeAction("tasks.action.pause", ThemeIcon::named("pause.fill"), &TaskCenterModel::pause);
    resume_ = makeAction("tasks.action.resume", ThemeIcon::named("play.fill"), &TaskCenterModel::resume);
    cancel_ = makeAction("tasks.action.cancel", ThemeIcon::named("xmark.circle"), &TaskCenterModel::cancel);
    // Retry needs the window as an argument, which the member pointer of makeAction cannot carry.
    // window() is asked at the click, when the view sits in its final window.
    retry_ = new QAction(ThemeIcon::named("arrow.clockwise"), localized("tasks.action.retry"), this);
    connect(retry_, &QAction::triggered, this, [this] { model_.retry(window()); });
    reveal_ = makeAction("tasks.action.reveal", ThemeIcon::named("folder"), &TaskCenterModel::reveal);
    clear_ = makeAction("tasks.action.clearFinished", ThemeIcon::named("trash"), &TaskCenterModel::clearFinished);
    installShortcuts();

    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TaskCenterView::takeSelectionFromTable);
    // A reset clears the table's selection without a selectionChanged signal, so the task model
    // still holds its ids and they are written back onto the new rows.
    connect(tableModel_, &QAbstractItemModel::modelReset, this, &TaskCenterView::showModelSelection);
    connect(table_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid()) {
            model_.open(tableModel_->record(index.row()), window());
        }
    });
    // The position is in the viewport's coordinates, so it is mapped from there and not from the
    // table, whose origin lies above the header. popup returns at once and does not wait for a
    // choice.
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        makeContextMenu(position)->popup(table_->viewport()->mapToGlobal(position));
    });
    connect(&model_, &TaskCenterModel::selectionChanged, this, [this] {
        showModelSelection();
        updateActions();
    });
    connect(&model_, &TaskCenterModel::historyChanged, this, [this] {
        showContent();
        updateActions();
    });
    connect(&model_, &TaskCenterModel::retriesChanged, this, &TaskCenterView::updateActions);
    // No signal has arrived yet, so the first page and the enabled states are set directly.
    showContent();
    updateActions();
}

// Serves the model's methods without arguments. The view owns the action and the model receives
// the signal, so the connection ends with whichever object goes first.
QAction *TaskCenterView::makeAction(const char *key, const QIcon &icon, void (TaskCenterModel::*action)()) {
    auto *item = new QAction(icon, localized(key), this);
    connect(item, &QAction::triggered, &model_, action);
    return item;
}

// The keys work whatever the selection allows: the actions pass over records they do not apply to. Space, Return
// and Enter belong to the table, so that they still press a focused button or open the completion picker.
void TaskCenterView::installShortcuts() {
    // The context decides where the keys are heard: WidgetShortcut only while `scope` itself has
    // the focus, WindowShortcut anywhere in its window.
    const auto add = [this](QWidget *scope, Qt::ShortcutContext context, const QKeySequence &keys, auto handler) {
        auto *shortcut = new QShortcut(keys, scope);
        shortcut->setContext(context);
        connect(shortcut, &QShortcut::activated, this, handler);
    };
    add(table_, Qt::WidgetShortcut, QKeySequence(Qt::Key_Space), [this] {
        // With nothing chosen, Space chooses the row the keyboard is on, as in any list; only a choice is acted on.
        if (model_.selectedRecords().empty()) {
            // The keyboard can be on an unselected row, as after focusTable. Selecting it reaches
            // the model through takeSelectionFromTable, so the next Space acts on it. Without a
            // current row the index is invalid and nothing is selected.
            table_->selectionModel()->select(table_->currentIndex(),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return;
        }
        // Resuming wins in a mixed selection: Space pauses only when canResume is false.
        if (model_.canResume()) {
            model_.resume();
        } else {
            model_.pause();
        }
    });
    // Qt tells the main Return key from the keypad's Enter, so each needs its own shortcut. Both
    // open the keyboard's row, whatever else is selected.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        add(table_, Qt::WidgetShortcut, QKeySequence(key), [this] {
            if (const QModelIndex current = table_->currentIndex(); current.isValid()) {
                model_.open(tableModel_->record(current.row()), window());
            }
        });
    }
    // Delete cancels jobs and leaves their records; removing a record is an entry of the context
    // menu.
    add(this, Qt::WindowShortcut, QKeySequence(Qt::Key_Delete), [this] { model_.cancel(); });
    add(this, Qt::WindowShortcut, QKeySequence(Qt::CTRL | Qt::Key_R), [this] { model_.retry(window()); });
    add(this, Qt::WindowShortcut, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), [this] { model_.reveal(); });
}

// The actions remain children of the view; a toolbar that shows them does not own them.
QList<QAction *> TaskCenterView::toolbarActions() const {
    return {pause_, resume_, cancel_, retry_, reveal_, nullptr, clear_};
}

// The entries are new actions, not the toolbar's. Their enabled states are taken once here, so a
// job that ends while the menu is open does not change them.
QMenu *TaskCenterView::makeContextMenu(const QPoint &position) {
    // The menu acts on the clicked row, or on the whole selection when the clicked row belongs to it.
    const auto clicked = table_->indexAt(position);
    TaskCenterModel::Selection rows;
    if (clicked.isValid()) {
        const auto &record = tableModel_->record(clicked.row());
        if (model_.selection().contains(record.id)) {
            // selectedRecords leaves out ids whose records are gone, so the selection set below
            // holds none of them.
            for (const auto &selected : model_.selectedRecords()) {
                rows.insert(selected.id);
            }
        } else {
            rows.insert(record.id);
        }
    }
    // This must precede the entries, because canPause and the others answer for the current
    // selection. A click beside the rows leaves the set empty and so clears the selection.
    model_.setSelection(std::move(rows));

    auto *menu = new QMenu(table_);
    // Closing the menu deletes it, so the caller need not keep it. One that is never shown lives
    // as long as the table, its parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const char *key, bool enabled, auto handler) {
        auto *item = menu->addAction(localized(key));
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, this, handler);
    };
    add("tasks.action.pause", model_.canPause(), [this] { model_.pause(); });
    add("tasks.action.resume", model_.canResume(), [this] { model_.resume(); });
    add("tasks.action.cancel", model_.canCancel(), [this] { model_.cancel(); });
    add("tasks.action.retry", model_.canRetry(), [this] { model_.retry(window()); });
    add("tasks.action.reveal", model_.canReveal(), [this] { model_.reveal(); });
    menu->addSeparator();
    add("tasks.action.remove", model_.canRemove(), [this] { model_.remove(); });
    return menu;
}

void TaskCenterView::showRecords(const std::vector<Uuid> &ids) {
    model_.setSelection(TaskCenterModel::Selection(ids.begin(), ids.end()));
    std::optional<int> first;
    for (const auto &id : ids) {
        // Looks for the lowest row, not the first id: rows 7, 2 and 5 set `first` to 7, then to 2,
        // and 5 leaves it there.
        if (const auto row = tableModel_->rowOf(id); row && (!first || *row < *first)) {
            first = row;
        }
    }
    // When none of the ids has a row, the keyboard and the scroll position stay where they were.
    if (!first) {
        return;
    }
    const QModelIndex current = tableModel_->index(*first, 0);
    // NoUpdate moves the keyboard alone. The table's own setCurrentIndex would also select this
    // row and drop the rest of the selection.
    table_->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    table_->scrollTo(current);
}

void TaskCenterView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    focusTable();
}

// Space and Return act only in the table, so an opened window starts there, on a row when there is one: the first
// selected, else the first.
void TaskCenterView::focusTable() {
    // The empty state has no rows to put the keyboard on.
    if (stack_->currentWidget() != table_) {
        return;
    }
    table_->setFocus(Qt::OtherFocusReason);
    // A row the keyboard was on before is kept when the window is shown again.
    if (table_->currentIndex().isValid()) {
        return;
    }
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    const QModelIndex current = selected.isEmpty() ? tableModel_->index(0, 0) : selected.constFirst();
    table_->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

void TaskCenterView::showContent() {
    stack_->setCurrentIndex(tableModel_->rowCount() == 0 ? 0 : 1);
}

void TaskCenterView::updateActions() {
    pause_->setEnabled(model_.canPause());
    resume_->setEnabled(model_.canResume());
    cancel_->setEnabled(model_.canCancel());
    retry_->setEnabled(model_.canRetry());
    reveal_->setEnabled(model_.canReveal());
    // Clearing depends on the count of finished records, not on the selection as the actions above
    // do.
    clear_->setEnabled(model_.finishedCount() > 0);
}

void TaskCenterView::takeSelectionFromTable() {
    // This change was written by showModelSelection. Taking it back would lose ids that have no
    // row: from {A, B} with only A in the table, {A} would return.
    if (showingModelSelection_) {
        return;
    }
    TaskCenterModel::Selection ids;
    for (const auto &index : table_->selectionModel()->selectedRows()) {
        ids.insert(tableModel_->record(index.row()).id);
    }
    model_.setSelection(std::move(ids));
}

void TaskCenterView::showModelSelection() {
    QItemSelection selection;
    for (const auto &id : model_.selection()) {
        if (const auto row = tableModel_->rowOf(id)) {
            // Spans the first to the last column, because selectedRows reports only rows that are
            // selected in full.
            selection.select(tableModel_->index(*row, 0), tableModel_->index(*row, TaskTableModel::columns - 1));
        }
    }
    // select emits its signal before it returns, so the flag is needed only around this call.
    showingModelSelection_ = true;
    table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    showingModelSelection_ = false;
}

} // namespace kestro
