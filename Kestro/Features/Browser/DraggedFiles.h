#pragma once

#include <chrono>
#include <filesystem>
#include <list>
#include <memory>

#include <QObject>

#include "KestroEngine/Staging.h"

namespace kestro {

class ScratchFolderLease;

// Where rows dragged out of archive windows are written. The program they are dropped on may read them long after
// the drop (a mail attachment, an upload), so they outlive the window they came from: each folder goes when the
// program quits (with the last holder of this object) or `lifetime` after it was made, whichever is first. Every
// folder is recorded as staging, so after a crash the next start removes it.
class DraggedFiles {
public:
    static constexpr std::chrono::hours defaultLifetime{24};

    explicit DraggedFiles(std::filesystem::path parent, std::chrono::milliseconds lifetime = defaultLifetime);
    ~DraggedFiles();
    DraggedFiles(const DraggedFiles &) = delete;
    DraggedFiles &operator=(const DraggedFiles &) = delete;

    // A new private folder for one dragged row; none when it could not be made.
    std::shared_ptr<const ScratchFolderLease> makeFolder();
    // Removes at once the folder holding a copy that no drop took, or the folder itself when the copy never came to
    // be; a path in none of the folders is left alone.
    void discard(const std::filesystem::path &copy);

private:
    void remove(const Staging &staging);

    const std::filesystem::path parent_;
    const std::chrono::milliseconds lifetime_;
    std::list<Staging> held_;
    // The expiry timers' context: none fires once this object is gone.
    QObject expiries_;
};

} // namespace kestro
