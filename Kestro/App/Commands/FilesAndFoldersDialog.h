#pragma once

#include <QFileDialog>
#include <QList>
#include <QUrl>

namespace kestro {

// An open panel that chooses files and folders together: the platform's panels choose one kind or the other.
// Opening a folder still browses into it; the accept button takes whatever is selected.
class FilesAndFoldersDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit FilesAndFoldersDialog(QWidget *parent = nullptr);

    // The selected items; the typed name when nothing is selected.
    QList<QUrl> chosenUrls() const;
    void accept() override;

Q_SIGNALS:
    void itemsChosen(const QList<QUrl> &urls);
};

} // namespace kestro
