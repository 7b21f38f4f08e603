/*
 * Keeps a list of staging folders for dragged rows and clears each by a timer set in makeFolder,
 * an early discard, or the destructor. The first two meet in remove, which cleans the folder and
 * then drops its record.
 */
#include "Features/Browser/DraggedFiles.h"

#include <algorithm>

#include <QTimer>

#include "Features/Browser/ScratchFolderLease.h"
#include "KestroCore/ArchiveError.h"
#include "KestroSupport/Url.h"

namespace kestro {

DraggedFiles::DraggedFiles(std::filesystem::path parent, std::chrono::milliseconds lifetime)
    : parent_(std::move(parent)), lifetime_(lifetime) {}

DraggedFiles::~DraggedFiles() {
    for (const Staging &staging : held_) {
        staging.cleanup();
    }
}

std::shared_ptr<const ScratchFolderLease> DraggedFiles::makeFolder() {
    try {
        const Staging &staging = held_.emplace_back(Staging::make(Url::fileUrl(parent_.string(), true)));
        // The lambda holds its own copy of the record, so it still works after discard has erased
        // the list element; it then finds no equal element to erase.
        QTimer::singleShot(lifetime_, &expiries_, [this, staging] { remove(staging); });
        // What is written there belongs to the drop target now; the folder goes by the rules above, not with the job.
        return ScratchFolderLease::kept(staging.url.path());
    } catch (const ArchiveError &) {
        return nullptr;
    }
}

void DraggedFiles::discard(const std::filesystem::path &copy) {
    std::string copyPath = copy.lexically_normal().string();
    if (!copyPath.ends_with('/')) {
        copyPath += '/';
    }
    // Both paths end in a slash before the prefix test, so a copy at /t/ab/x does not match the
    // folder /t/a, while /t/a itself does.
    const auto holder = std::find_if(held_.begin(), held_.end(), [&](const Staging &staging) {
        std::string folder = staging.url.path();
        if (!folder.ends_with('/')) {
            folder += '/';
        }
        return copyPath.starts_with(folder);
    });
    if (holder != held_.end()) {
        remove(*holder);
    }
}

void DraggedFiles::remove(const Staging &staging) {
    staging.cleanup();
    held_.remove(staging);
}

} // namespace kestro
