#pragma once

#include <QTreeView>

#include "Features/Browser/ArchiveBrowserModel.h"
#include "Features/Browser/BrowserTableActions.h"
#include "Features/Browser/BrowserTableModel.h"

class QMenu;
class QSettings;

namespace kestro {

// The entry table of an archive window: the browser model's rows in sortable columns, its selection (as row ranges,
// pushed to the table only when the two differ) and sort kept in step both ways, the table's own keys, a row menu and a
// header menu that hides columns. Column order, widths and hidden columns are kept in the settings under
// "ArchiveBrowser.table", one state for every window.
class BrowserTableView : public QTreeView {
    Q_OBJECT

public:
    static constexpr const char *settingsKey = "ArchiveBrowser.table";

    BrowserTableView(ArchiveBrowserModel &browser, BrowserTableActions actions, QSettings &settings,
                     QWidget *parent = nullptr);

    // The row menu for a right click at a viewport position, rebuilt each time.
    QMenu *rowMenu(const QPoint &position);
    QMenu *headerMenu() const { return headerMenu_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Extracts the selected rows first, then drags the real files.
    void startDrag(Qt::DropActions supportedActions) override;

private:
    static constexpr int widestFittedKind = 240;

    bool handleKey(const QKeyEvent &event);
    std::optional<EntryTree::Node> firstSelectedNode() const;
    // The table's own selection, as rows.
    RowSelection tableSelection() const;
    void showModelSelection();
    void showModelSort();
    void takeTableSelection();
    void saveColumns();
    // Until the user has arranged the columns, the Kind column is as wide as the kinds listed need (within a cap),
    // so that they read as whole words.
    void fitKindColumn();
    QMenu *makeHeaderMenu();

    ArchiveBrowserModel &browser_;
    BrowserTableActions actions_;
    QSettings &settings_;
    BrowserTableModel tableModel_;
    QMenu *rowMenu_ = nullptr;
    QMenu *headerMenu_ = nullptr;
    bool isSyncingSelection_ = false;
    bool fittingKind_ = false;
};

} // namespace kestro
