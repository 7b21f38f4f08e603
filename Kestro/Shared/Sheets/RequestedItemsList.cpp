#include "Shared/Sheets/RequestedItemsList.h"

#include <algorithm>

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "Shared/DesignSystem/PlainText.h"
#include "Shared/Sheets/SheetStyle.h"

namespace kestro {

namespace {

constexpr int requestedRowsShown = 4;

QListWidget *makeRequestedItemsList(const std::vector<Url> &items, const QString &caption, QWidget *parent) {
    auto *list = new QListWidget(parent);
    list->setObjectName(QStringLiteral("requestedItems"));
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Folders wrap instead of being shortened: every part of a path is read.
    list->setWordWrap(true);
    list->setTextElideMode(Qt::ElideNone);
    list->setAlternatingRowColors(true);
    // Nothing to choose, but every row to read: the keyboard walks the rows, scrolling past the few shown, and a
    // screen reader reads the row it is on.
    list->setFocusPolicy(Qt::StrongFocus);
    for (const Url &item : items) {
        const QString name = QString::fromStdString(item.lastPathComponent());
        const QString folder = QString::fromStdString(folderPathText(item.deletingLastPathComponent()));
        auto *row = new QListWidgetItem(name + QLatin1Char('\n') + folder, list);
        row->setToolTip(PlainText::toolTip(QString::fromStdString(item.path())));
    }
    int height = 2 * list->frameWidth();
    for (int row = 0; row < std::min(list->count(), requestedRowsShown); ++row) {
        height += list->sizeHintForRow(row);
    }
    // Half a row more hints that the list goes on.
    if (list->count() > requestedRowsShown) {
        height += list->sizeHintForRow(requestedRowsShown) / 2;
    }
    list->setFixedHeight(height);
    list->setAccessibleName(caption);
    return list;
}

} // namespace

std::string folderPathText(const Url &folder) {
    std::string path = folder.path();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

QLabel *insertRequestedItems(QVBoxLayout *column, int index, const QString &caption, const std::vector<Url> &items) {
    QWidget *sheet = column->parentWidget();
    auto *title = new QLabel(caption, sheet);
    auto *list = makeRequestedItemsList(items, caption, sheet);
    title->setBuddy(list);
    auto *folder = new QLabel(sheet);
    folder->setObjectName(QStringLiteral("requestFolder"));
    SheetStyle::makeSecondary(folder);
    column->insertWidget(index, title);
    column->insertWidget(index + 1, list);
    column->insertWidget(index + 2, folder);
    return folder;
}

} // namespace kestro
