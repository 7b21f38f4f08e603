/*
 * Ties a folder on disk to shared ownership: the destructor, run when the last `shared_ptr` goes,
 * deletes the tree for a lease made by `removed` and leaves it for `kept`.
 */
#include "Features/Browser/ScratchFolderLease.h"

#include "Features/Browser/ScratchFiles.h"

namespace kestro {

ScratchFolderLease::ScratchFolderLease(std::filesystem::path path, bool removes)
    : path_(std::move(path)), removes_(removes) {}

std::shared_ptr<ScratchFolderLease> ScratchFolderLease::removed(std::filesystem::path path) {
    // `make_shared` cannot reach the private constructor, hence the plain `new`.
    return std::shared_ptr<ScratchFolderLease>(new ScratchFolderLease(std::move(path), true));
}

std::shared_ptr<ScratchFolderLease> ScratchFolderLease::kept(std::filesystem::path path) {
    return std::shared_ptr<ScratchFolderLease>(new ScratchFolderLease(std::move(path), false));
}

ScratchFolderLease::~ScratchFolderLease() {
    if (removes_) {
        ScratchFiles::remove(path_);
    }
}

} // namespace kestro
