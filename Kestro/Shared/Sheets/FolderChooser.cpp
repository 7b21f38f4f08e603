/*
 * Opens a folder dialog without blocking and hands its outcome to a callback, as a file URL or as
 * no value.
 */
#include "Shared/Sheets/FolderChooser.h"

#include <memory>

#include <QFileDialog>

#include "Shared/Components/LocalizedText.h"

namespace kestro {

void chooseFolderWithDialog(QWidget *parent, std::function<void(std::optional<Url>)> done) {
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setWindowTitle(localized("common.chooseFolder"));
    dialog->setLabelText(QFileDialog::Accept, localized("common.choose"));
    dialog->setWindowModality(Qt::WindowModal);
    // Either signal may come first; the answer is given once.
    auto answer = std::make_shared<std::function<void(std::optional<Url>)>>(std::move(done));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        if (!*answer) {
            return;
        }
        // Emptied before the call, so a further finished signal returns above, even one raised
        // from within the callback.
        const auto callback = std::exchange(*answer, nullptr);
        const QStringList chosen = dialog->selectedFiles();
        // Accepting with nothing selected counts as cancelling.
        if (result == QDialog::Accepted && !chosen.isEmpty()) {
            callback(Url::fileUrl(chosen.first().toStdString(), true));
        } else {
            callback(std::nullopt);
        }
    });
    // Returns at once; the connected lambda shares ownership of the callback and keeps it alive
    // until the dialog finishes.
    dialog->open();
}

} // namespace kestro
