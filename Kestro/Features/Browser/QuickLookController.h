#pragma once

#include <filesystem>
#include <vector>

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include "KestroCore/EntryTree.h"
#include "KestroSupport/Url.h"

namespace kestro {

class ArchiveBrowserModel;
class PreviewWindow;

// The preview of one archive window: it extracts the entry into the window's private scratch folder, makes the
// copy read-only and shows it in the preview window, which all archive windows share; Up and Down in the preview
// walk the window's rows. The scratch folder goes when the window closes. Main thread only.
class QuickLookController : public QObject {
    Q_OBJECT

public:
    // `model` must outlive the controller.
    explicit QuickLookController(ArchiveBrowserModel &model, QObject *parent = nullptr);

    // Closes this window's preview when it shows, else previews the first selected row.
    void toggle();
    QCoro::Task<> preview(EntryTree::Node node);
    // Closes this window's preview and removes the scratch folder.
    void cleanup();
    // The arrow keys of the preview: true when the key was used.
    bool step(int offset);

    const std::filesystem::path &scratch() const { return scratch_; }
    const std::vector<Url> &items() const { return items_; }
    bool isShowing() const;

    // The preview window while one is open.
    static PreviewWindow *sharedWindow();

private:
    ArchiveBrowserModel &model_;
    const std::filesystem::path scratch_;
    std::vector<Url> items_;
};

} // namespace kestro
