/*
 * Shows the browser model's rows in a flat tree view and passes what the user does on to the
 * window's actions. Selection and sort order belong to the browser model: the view writes the
 * user's changes into it and redraws from its signals, with comparisons and a flag that stop the
 * two from echoing each other. The column arrangement is kept in the settings instead. Dragging
 * rows out first extracts them in a coroutine that may outlive the view.
 */
#include "Features/Browser/BrowserTableView.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <stop_token>

#include <QApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QSettings>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Browser/BrowserDrag.h"
#include "Features/Browser/BrowserTableColumn.h"
#include "Shared/Components/LocalizedText.h"

namespace kestro {

namespace {

// Gives the logical section, which is the column's place in browserTableColumns and stays the same
// when the user moves columns about. The fallback 0 is the name column.
int sectionOf(ArchiveBrowserModel::SortColumn column) {
    for (std::size_t section = 0; section < browserTableColumns.size(); ++section) {
        if (browserTableColumns[section].column == column) {
            return static_cast<int>(section);
        }
    }
    return 0;
}

} // namespace

BrowserTableView::BrowserTableView(ArchiveBrowserModel &browser, BrowserTableActions actions, QSettings &settings,
                                   QWidget *parent)
    : QTreeView(parent), browser_(browser), actions_(std::move(actions)), settings_(settings), tableModel_(browser) {
    // Must come first: the header has no sections to size until there is a model, and setModel
    // also creates the selection model connected to below.
    setModel(&tableModel_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Lets the view measure one row instead of each, which matters for archives with very many
    // entries.
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTextElideMode(Qt::ElideMiddle);
    setAcceptDrops(false);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setAccessibleName(localized("browser.column.name"));

    QHeaderView *columns = header();
    columns->setSectionsMovable(true);
    columns->setStretchLastSection(true);
    columns->setMinimumSectionSize(BrowserTableColumn::minimumWidth);
    // A tree view otherwise holds its first column in place.
    columns->setFirstSectionMovable(true);
    // The default widths go in before the stored state, so that a stored arrangement wins over
    // them.
    for (std::size_t section = 0; section < browserTableColumns.size(); ++section) {
        columns->resizeSection(static_cast<int>(section), browserTableColumns[section].width);
    }
    // False when nothing usable is stored. The kind column is then fitted now and again after each
    // reset, as other rows may bring longer kinds; with a stored arrangement its width is left
    // alone.
    const bool arranged = columns->restoreState(settings_.value(QString::fromLatin1(settingsKey)).toByteArray());
    if (!arranged) {
        fitKindColumn();
        connect(&tableModel_, &QAbstractItemModel::modelReset, this, &BrowserTableView::fitKindColumn);
    }
    // The name and size columns stay, whatever a stored state says.
    for (std::size_t section = 0; section < browserTableColumns.size(); ++section) {
        if (!browserTableColumns[section].hideable) {
            columns->setSectionHidden(static_cast<int>(section), false);
        }
    }
    // Connected only after the widths and the stored state are in place, so that setting up the
    // header is not itself saved as the user's arrangement.
    connect(columns, &QHeaderView::sectionMoved, this, &BrowserTableView::saveColumns);
    connect(columns, &QHeaderView::sectionResized, this, &BrowserTableView::saveColumns);
    headerMenu_ = makeHeaderMenu();
    columns->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(columns, &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint &position) { headerMenu_->popup(header()->mapToGlobal(position)); });

    // The order matters: enabling sorting sorts at once by the header's indicator, which a
    // restored state may have changed. Setting the indicator from the browser model first keeps
    // its sort from being overwritten.
    showModelSort();
    setSortingEnabled(true);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &position) { rowMenu(position)->popup(viewport()->mapToGlobal(position)); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (const EntryTree::Node *node = tableModel_.node(index)) {
            actions_.activate(*node);
        }
    });

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &BrowserTableView::takeTableSelection);
    // A click on the row already selected changes nothing in the table, yet makes that row the user's choice.
    connect(this, &QAbstractItemView::pressed, this, &BrowserTableView::takeTableSelection);
    connect(&browser_, &ArchiveBrowserModel::selectionChanged, this, &BrowserTableView::showModelSelection);
    // A reset clears the table's selection without a selectionChanged, so the browser model still
    // holds its own and it can be shown again.
    connect(&tableModel_, &QAbstractItemModel::modelReset, this, &BrowserTableView::showModelSelection);
    connect(&browser_, &ArchiveBrowserModel::sortColumnChanged, this, &BrowserTableView::showModelSort);
    connect(&browser_, &ArchiveBrowserModel::sortAscendingChanged, this, &BrowserTableView::showModelSort);
    // The browser model may already have a selection from before this view existed.
    showModelSelection();
}

// Only ever widens, and never past widestFittedKind: a hint of 80 leaves a section of 100 alone,
// while 140 widens it to 140 or to the limit if that is lower. The enum value serves as the
// section, so SortColumn and browserTableColumns must keep the same order.
void BrowserTableView::fitKindColumn() {
    const int kind = static_cast<int>(ArchiveBrowserModel::SortColumn::kind);
    const int needed = std::min(sizeHintForColumn(kind), widestFittedKind);
    if (needed > header()->sectionSize(kind)) {
        // Not the user's arrangement, so not kept: the next window fits its own kinds.
        const QScopedValueRollback fitting(fittingKind_, true);
        header()->resizeSection(kind, needed);
    }
}

void BrowserTableView::saveColumns() {
    // resizeSection emits sectionResized before it returns, so a fit arrives here while the flag
    // is still up.
    if (fittingKind_) {
        return;
    }
    settings_.setValue(QString::fromLatin1(settingsKey), header()->saveState());
}

// Offers one toggle for each hideable column. The actions capture the logical section, so they
// still hit the right column after the user has moved it.
QMenu *BrowserTableView::makeHeaderMenu() {
    auto *menu = new QMenu(this);
    for (std::size_t section = 0; section < browserTableColumns.size(); ++section) {
        const BrowserTableColumn &column = browserTableColumns[section];
        if (!column.hideable) {
            continue;
        }
        QAction *toggle = menu->addAction(localized(column.titleKey));
        connect(toggle, &QAction::triggered, this, [this, section] {
            const int index = static_cast<int>(section);
            header()->setSectionHidden(index, !header()->isSectionHidden(index));
            // Saved explicitly once the new visibility is in place, so that the stored state
            // includes it.
            saveColumns();
        });
    }
    return menu;
}

// Builds the menu anew each time, since what is enabled depends on the selection at that moment.
// The view owns it and keeps only the latest.
QMenu *BrowserTableView::rowMenu(const QPoint &position) {
    const QModelIndex clicked = indexAt(position);
    // A click outside the selection selects that row alone; one inside it keeps all the selected
    // rows, and one on empty space changes nothing.
    if (clicked.isValid() && !selectionModel()->isRowSelected(clicked.row(), {})) {
        selectionModel()->select(clicked, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selectionModel()->setCurrentIndex(clicked, QItemSelectionModel::NoUpdate);
    }
    delete rowMenu_;
    rowMenu_ = new QMenu(this);
    // Read only now: selecting the clicked row above has already reached the browser model through
    // takeTableSelection.
    const bool hasSelection = browser_.hasSelection();
    const auto add = [&](std::string_view key, bool available, std::function<void()> action) {
        QAction *item = rowMenu_->addAction(localized(key));
        item->setEnabled(hasSelection && available);
        connect(item, &QAction::triggered, this, std::move(action));
    };
    add("browser.menu.extractSelection", bool(actions_.extractSelection), [this] { actions_.extractSelection(); });
    add("browser.menu.extractSelectionTo", bool(actions_.extractSelectionTo),
        [this] { actions_.extractSelectionTo(); });
    add("browser.menu.quickLook", bool(actions_.quickLook), [this] { actions_.quickLook(); });
    // Properties and the name concern one row, so with several selected the first one is used.
    add("browser.menu.properties", bool(actions_.showProperties), [this] {
        if (const auto node = firstSelectedNode()) {
            actions_.showProperties(*node);
        }
    });
    add("browser.menu.copyName", bool(actions_.copyName), [this] {
        if (const auto node = firstSelectedNode()) {
            actions_.copyName(*node);
        }
    });
    return rowMenu_;
}

// Returns a copy, so the node stays usable when the action it is handed to changes the visible
// rows, as entering a folder does. None when nothing is selected.
std::optional<EntryTree::Node> BrowserTableView::firstSelectedNode() const {
    const auto &ranges = browser_.selectedRows().ranges();
    if (ranges.empty()) {
        return std::nullopt;
    }
    return *browser_.visibleNodes()[static_cast<std::size_t>(ranges.front().first)];
}

// Qt's ranges include their last row and RowSelection's end lies one past it: rows 2 to 4 become 2
// and 5.
RowSelection BrowserTableView::tableSelection() const {
    std::vector<RowSelection::Range> ranges;
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        ranges.push_back({range.top(), range.bottom() + 1});
    }
    return RowSelection(std::move(ranges));
}

// Keys that handleKey does not take keep their usual meaning in the tree view, such as moving with
// the arrows.
void BrowserTableView::keyPressEvent(QKeyEvent *event) {
    if (handleKey(*event)) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

namespace {

// Tells when the left mouse button is let go anywhere in the program, for as long as it lives.
class ButtonReleaseWatch : public QObject {
public:
    // Filters on the application object, so a release is seen whichever widget receives it. Qt
    // drops the filter by itself when this object is destroyed.
    explicit ButtonReleaseWatch(std::function<void()> onRelease) : onRelease_(std::move(onRelease)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            onRelease_();
        }
        // The base returns false, so the release still reaches the widget it was meant for.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onRelease_;
};

} // namespace

// Replaces the view's own drag, which would carry model data instead of files. The rows are
// extracted first, and the real drag starts only if the button is still down when that is done.
void BrowserTableView::startDrag(Qt::DropActions) {
    const auto nodes = browser_.selectedNodes();
    if (!actions_.dragOut || nodes.empty()) {
        return;
    }
    // Letting go while the rows are extracted ends the drag: its extraction stops at once. Watched from now on, as
    // the button may come up before the extraction starts.
    auto letGo = std::make_shared<std::stop_source>();
    auto watch = std::make_shared<ButtonReleaseWatch>([letGo] { letGo->request_stop(); });
    // The view can be destroyed during the wait, so the closure holds it weakly and carries its
    // own copies of the nodes and actions. Holding the watch keeps the release filter installed
    // while the extraction runs.
    spawnOnMain([table = QPointer<BrowserTableView>(this), nodes, actions = actions_, letGo,
                 watch]() -> QCoro::Task<> {
        auto preparing = BrowserDrag::prepare(nodes, actions.dragOut, letGo->get_token());
        std::unique_ptr<QMimeData> data = co_await preparing;
        if (!data) {
            co_return;
        }
        // Collected before the drag takes over the data, as the list is still needed afterwards to
        // discard the files.
        std::vector<Url> copies;
        for (const QUrl &file : data->urls()) {
            copies.push_back(Url::fileUrl(file.toLocalFile().toStdString()));
        }
        const auto discard = [&] {
            if (actions.discardDragged) {
                actions.discardDragged(copies);
            }
        };
        // The user may have let go while the rows were extracted; the drag then has nowhere to go.
        if (!table || !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
            discard();
            co_return;
        }
        // The drag owns the mime data from here, and Qt deletes the drag object itself when it is
        // over.
        auto *drag = new QDrag(table);
        drag->setMimeData(data.release());
        // A copy only: nothing the user owns is ever moved by this drag.
        if (drag->exec(Qt::CopyAction, Qt::CopyAction) == Qt::IgnoreAction) {
            discard();
        }
    });
}

// True means the key was used up here; false hands it on to the tree view. Each case returns true
// only if its action was called.
bool BrowserTableView::handleKey(const QKeyEvent &event) {
    // The keypad flag says nothing about what the user held down.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const bool none = modifiers == Qt::NoModifier;
    const bool controlOnly = modifiers == Qt::ControlModifier;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Acts on the first selected row only, whatever modifiers are held.
        if (const auto node = firstSelectedNode()) {
            actions_.activate(*node);
            return true;
        }
        return false;
    case Qt::Key_Backspace:
        if (none) {
            actions_.goUp();
        }
        return none;
    case Qt::Key_Space:
        // Until the window offers a preview, space stays with the table.
        if (none && actions_.quickLook) {
            actions_.quickLook();
            return true;
        }
        return false;
    case Qt::Key_Up:
        // Alt+Up is the window's, wherever its focus is.
        if (controlOnly) {
            actions_.goUp();
        }
        return controlOnly;
    case Qt::Key_Down:
        // Goes down into folders only; on a file row the key is left to the table.
        if (const auto node = firstSelectedNode(); controlOnly && node && node->isDirectory) {
            actions_.activate(*node);
            return true;
        }
        return false;
    case Qt::Key_I:
        if (const auto node = firstSelectedNode(); controlOnly && node) {
            actions_.showProperties(*node);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Carries the user's selection to the browser model. While showModelSelection is changing the
// table the signals lead here too, and the flag keeps a half-made selection from being written
// back.
void BrowserTableView::takeTableSelection() {
    if (isSyncingSelection_) {
        return;
    }
    browser_.setSelectedRows(tableSelection());
}

void BrowserTableView::showModelSelection() {
    const RowSelection &wanted = browser_.selectedRows();
    // Ends the circle: a selection just taken from the table comes back through selectionChanged,
    // is found equal and goes no further.
    if (tableSelection() == wanted) {
        return;
    }
    const int lastColumn = tableModel_.columnCount() - 1;
    QItemSelection selection;
    for (const RowSelection::Range &range : wanted.ranges()) {
        // The end is exclusive, so a range of 2 and 5 selects rows 2 to 4, across the full width.
        selection.select(tableModel_.index(range.first, 0), tableModel_.index(range.end - 1, lastColumn));
    }
    isSyncingSelection_ = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // The arrows step from a selection the program made (the first row, the folder just left), not from a row
    // outside it.
    if (!wanted.empty() && !wanted.contains(currentIndex().row())) {
        selectionModel()->setCurrentIndex(tableModel_.index(wanted.ranges().front().first, 0),
                                          QItemSelectionModel::NoUpdate);
    }
    // Lowered only after the current row has moved as well, so that neither step is taken for the
    // user's choice.
    isSyncingSelection_ = false;
}

void BrowserTableView::showModelSort() {
    const int section = sectionOf(browser_.sortColumn());
    const Qt::SortOrder order = browser_.sortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder;
    // Setting the indicator makes the view sort, which calls back into the browser model; doing it
    // only on a difference lets the two settle.
    if (header()->sortIndicatorSection() != section || header()->sortIndicatorOrder() != order) {
        header()->setSortIndicator(section, order);
    }
}

} // namespace kestro
