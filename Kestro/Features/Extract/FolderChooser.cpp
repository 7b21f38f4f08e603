/*
 * Opens a folder dialog without blocking and reports through the callback. The finished signal
 * comes for acceptance and cancel alike, so one handler covers both, and the dialog deletes itself
 * once closed.
 */
#include "Features/Extract/FolderChooser.h"

#include <utility>

#include <QFileDialog>

#include "Features/Extract/SheetText.h"

namespace kestro {

FolderChooser systemFolderChooser() {
    return [](QWidget *parent, std::function<void(std::optional<Url>)> done) {
        auto *dialog = new QFileDialog(parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setLabelText(QFileDialog::Accept, localized("common.choose"));
        // The connection owns the callback, which therefore lives as long as the dialog.
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
            const QStringList chosen = dialog->selectedFiles();
            // Accepting without a folder counts as a cancel.
            if (result == QDialog::Accepted && !chosen.isEmpty()) {
                done(Url::fileUrl(chosen.front().toStdString(), true));
            } else {
                done(std::nullopt);
            }
        });
        dialog->open();
    };
}

} // namespace kestro
