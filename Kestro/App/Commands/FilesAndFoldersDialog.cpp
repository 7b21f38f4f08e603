/*
 * Makes Qt's own file dialog select files and folders together and reports the choice through
 * itemsChosen. Accepting reads the selection from the view first and falls back on the dialog's
 * typed name.
 */
#include "App/Commands/FilesAndFoldersDialog.h"

#include <QAbstractItemView>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QListView>
#include <QTreeView>

namespace kestro {

FilesAndFoldersDialog::FilesAndFoldersDialog(QWidget *parent) : QFileDialog(parent) {
    // Only the widget-based dialog lets its views select folders next to files.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    for (auto *view : findChildren<QAbstractItemView *>()) {
        if (qobject_cast<QListView *>(view) != nullptr || qobject_cast<QTreeView *>(view) != nullptr) {
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }
}

QList<QUrl> FilesAndFoldersDialog::chosenUrls() const {
    QList<QUrl> urls;
    // The list and the detail view share one selection model.
    const auto *view = findChild<QListView *>(QStringLiteral("listView"));
    if (view != nullptr && view->selectionModel() != nullptr) {
        // One index comes back per row, so the detail view's extra columns do not repeat a path.
        for (const auto &row : view->selectionModel()->selectedRows()) {
            const auto path = row.data(QFileSystemModel::FilePathRole).toString();
            if (!path.isEmpty()) {
                urls << QUrl::fromLocalFile(path);
            }
        }
    }
    if (urls.isEmpty()) {
        urls = selectedUrls();
    }
    return urls;
}

void FilesAndFoldersDialog::accept() {
    const auto urls = chosenUrls();
    if (urls.isEmpty()) {
        // With nothing chosen the dialog stays open and no signal is sent.
        return;
    }
    Q_EMIT itemsChosen(urls);
    // QFileDialog::accept is bypassed because in this file mode it would enter a selected folder
    // instead of closing.
    QDialog::accept();
}

} // namespace kestro
