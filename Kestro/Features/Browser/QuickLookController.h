#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include "KestroCore/EntryTree.h"
#include "KestroSupport/Url.h"

namespace kestro {

class ArchiveBrowserModel;
class PreviewWindow;
class ScratchFolderLease;

// The preview of one archive window: it extracts the entry into the window's private scratch folder, makes the
// copy read-only and shows it in the preview window, which all archive windows share, busy meanwhile; Up and Down in
// the preview walk the window's rows, and while it shows it follows the window's selection. A folder, or an entry whose
// name and size promise no preview, is shown by name without extracting anything. Only the preview asked for last is
// shown: a new one, or closing the preview window, stops the extraction still running for an earlier one, and removes
// the copy of the item shown before. Main thread only.
class QuickLookController : public QObject {
    Q_OBJECT

public:
    // `model` must outlive the controller.
    explicit QuickLookController(ArchiveBrowserModel &model, QObject *parent = nullptr);
    ~QuickLookController() override;

    // Closes this window's preview when it shows, else previews the first selected row.
    void toggle();
    QCoro::Task<> preview(EntryTree::Node node);
    // Closes this window's preview, stops its extraction and lets go of the scratch folder, which goes once no
    // extraction writes there any more.
    void cleanup();
    // The arrow keys of the preview: true when the key was used.
    bool step(int offset);

    const std::filesystem::path &scratch() const { return scratchPath_; }
    const std::vector<Url> &items() const { return items_; }
    bool isShowing() const;

    // The preview window while one is open.
    static PreviewWindow *sharedWindow();

private:
    // Previews the first selected row when the preview shows this window's item and the selection moved on.
    void followSelection();
    // The shared window, made this controller's.
    PreviewWindow &window();
    void stopRunning();
    // Removes the copy of the item shown, once the preview shows something else or closes.
    void discardShownCopy();
    void removeCopy(const Url &item) const;

    ArchiveBrowserModel &model_;
    const std::filesystem::path scratchPath_;
    std::shared_ptr<ScratchFolderLease> scratch_;
    std::vector<Url> items_;
    // The path of the row asked for last.
    std::string previewedPath_;
    std::uint64_t latest_ = 0;
    std::stop_source running_;
};

} // namespace kestro
