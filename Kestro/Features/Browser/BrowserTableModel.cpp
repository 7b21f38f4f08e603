/*
 * Adapts the browser model's visible nodes to Qt's table interface and keeps no rows of its own.
 * Each request looks up the node by row and the column by its place in browserTableColumns, then
 * builds the text, icon or path for the role asked. Changes come back one way: the browser model
 * signals new visible nodes and the whole table is reset. A header sort only goes out to the
 * browser model, whose signal then brings the new order.
 */
#include "Features/Browser/BrowserTableModel.h"

#include <QDateTime>

#include "Features/Browser/BrowserTableColumn.h"
#include "Features/Browser/EntryKindText.h"
#include "KestroCore/ByteCountFormatter.h"
#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/PlainText.h"

namespace kestro {

namespace {

// Stands for a value that is unknown or does not apply, so that it is not mistaken for a real 0.
const QString missingValue = QStringLiteral("\u2014");

// Shared by cells and headers, so a title always lines up with its column. Qt takes the flags as
// an int inside the variant.
int alignment(const BrowserTableColumn &column) {
    return static_cast<int>(Qt::AlignVCenter | (column.alignedRight ? Qt::AlignRight : Qt::AlignLeft));
}

QString bytes(std::int64_t count) {
    return QString::fromStdString(ByteCountFormatter::fileStyle(count));
}

} // namespace

BrowserTableModel::BrowserTableModel(ArchiveBrowserModel &browser, QObject *parent)
    : QAbstractTableModel(parent), browser_(browser) {
    // A reset makes views drop their selection and indexes, so the table view puts the selection
    // back from the browser model after each one.
    connect(&browser_, &ArchiveBrowserModel::visibleNodesChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

// A valid parent is a row, and rows have no children: this keeps the table flat even inside a tree
// view.
int BrowserTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(browser_.visibleNodes().size());
}

int BrowserTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(browserTableColumns.size());
}

// The one place where an index is checked against the current rows; data() and flags() rely on its
// null for an index that is invalid or past the end.
const EntryTree::Node *BrowserTableModel::node(const QModelIndex &index) const {
    const auto &nodes = browser_.visibleNodes();
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= nodes.size()) {
        return nullptr;
    }
    return nodes[static_cast<std::size_t>(index.row())];
}

int BrowserTableModel::rowOf(const std::string &path) const {
    return browser_.rowOf(path);
}

QString BrowserTableModel::text(const EntryTree::Node &node, ArchiveBrowserModel::SortColumn column) {
    using SortColumn = ArchiveBrowserModel::SortColumn;
    switch (column) {
    case SortColumn::name:
        return QString::fromUtf8(node.name());
    case SortColumn::kind:
        return QString::fromStdString(ArchiveBrowserModel::kind(node));
    case SortColumn::size:
        // A link holds no data of its own to measure.
        return EntryKindText::isLink(node) ? missingValue : bytes(node.totalSize);
    case SortColumn::packed: {
        // A known size of 0 is shown as a size; only an absent one gives the dash.
        const auto packed = node.packedSize();
        return packed ? bytes(*packed) : missingValue;
    }
    case SortColumn::ratio: {
        const auto percent = node.compressionPercent();
        return percent ? QString::number(*percent) + QLatin1Char('%') : missingValue;
    }
    case SortColumn::date:
        if (!node.entry() || !node.entry()->modifiedAt) {
            return missingValue;
        }
        // Shown in local time, with month and day unpadded: 5 March 2024, 9:07 reads 2024/3/5
        // 09:07.
        return QDateTime::fromMSecsSinceEpoch(
                   std::chrono::duration_cast<std::chrono::milliseconds>(node.entry()->modifiedAt->time_since_epoch())
                       .count())
            .toString(QStringLiteral("yyyy/M/d HH:mm"));
    }
    return {};
}

QVariant BrowserTableModel::data(const QModelIndex &index, int role) const {
    const EntryTree::Node *row = node(index);
    if (row == nullptr || index.column() < 0 || index.column() >= columnCount()) {
        return {};
    }
    const BrowserTableColumn &column = browserTableColumns[static_cast<std::size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        // Results from the whole archive come from many folders: their full paths tell equal names apart.
        if (column.column == ArchiveBrowserModel::SortColumn::name && browser_.rowsSpanFolders()) {
            return QString::fromUtf8(row->path());
        }
        return text(*row, column.column);
    case Qt::DecorationRole:
        return column.column == ArchiveBrowserModel::SortColumn::name ? QVariant(icons_.of(*row)) : QVariant();
    // The path comes from the archive, and Qt takes a tool tip that looks like markup for rich
    // text, so it goes through PlainText.
    case Qt::ToolTipRole:
        return column.column == ArchiveBrowserModel::SortColumn::name
                   ? QVariant(PlainText::toolTip(QString::fromUtf8(row->path())))
                   : QVariant();
    case Qt::TextAlignmentRole:
        return alignment(column);
    case pathRole:
        return QString::fromUtf8(row->path());
    default:
        return {};
    }
}

Qt::ItemFlags BrowserTableModel::flags(const QModelIndex &index) const {
    const Qt::ItemFlags base = QAbstractTableModel::flags(index);
    // Only an index with a node behind it can be dragged; the base flags stay as they are.
    return node(index) != nullptr ? base | Qt::ItemIsDragEnabled : base;
}

QVariant BrowserTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        return {};
    }
    const BrowserTableColumn &column = browserTableColumns[static_cast<std::size_t>(section)];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(L10n::string(column.titleKey));
    case Qt::TextAlignmentRole:
        return alignment(column);
    default:
        return {};
    }
}

void BrowserTableModel::sort(int column, Qt::SortOrder order) {
    // Qt passes -1 when no column is to be sorted; the browser model then keeps its order.
    if (column < 0 || column >= columnCount()) {
        return;
    }
    browser_.setSortColumn(browserTableColumns[static_cast<std::size_t>(column)].column);
    browser_.setSortAscending(order == Qt::AscendingOrder);
}

} // namespace kestro
