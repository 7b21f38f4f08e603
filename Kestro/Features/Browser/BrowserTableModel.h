#pragma once

#include <QAbstractTableModel>

#include "Features/Browser/ArchiveBrowserModel.h"
#include "Features/Browser/EntryIcons.h"

namespace kestro {

// The browser model's rows as a Qt table: one column per sort column, texts as the entry table shows them. Sorting
// is the browser model's; this only passes the header's choice on.
class BrowserTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The row's path, for finding a row again whatever its position.
    static constexpr int pathRole = Qt::UserRole + 1;

    explicit BrowserTableModel(ArchiveBrowserModel &browser, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Rows can be dragged out: without the flag the view never starts a drag from the pointer.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The row's node; null outside the rows.
    const EntryTree::Node *node(const QModelIndex &index) const;
    int rowOf(const std::string &path) const;

    // The texts of the cells, shared with whoever shows a node the same way.
    static QString text(const EntryTree::Node &node, ArchiveBrowserModel::SortColumn column);

private:
    ArchiveBrowserModel &browser_;
    mutable EntryIcons icons_;
};

} // namespace kestro
