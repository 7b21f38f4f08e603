#pragma once

#include <filesystem>
#include <memory>

namespace kestro {

// A private scratch folder that goes when its last holder lets go. The window that made it holds it, and so does every
// quiet extraction writing into it: closing the window never removes a folder under a job that still writes there.
class ScratchFolderLease {
public:
    // A folder removed with the last holder.
    static std::shared_ptr<ScratchFolderLease> removed(std::filesystem::path path);
    // A folder that stays: what is in it belongs to whoever it was handed to.
    static std::shared_ptr<ScratchFolderLease> kept(std::filesystem::path path);
    ~ScratchFolderLease();
    ScratchFolderLease(const ScratchFolderLease &) = delete;
    ScratchFolderLease &operator=(const ScratchFolderLease &) = delete;

    const std::filesystem::path &path() const { return path_; }

private:
    ScratchFolderLease(std::filesystem::path path, bool removes);

    const std::filesystem::path path_;
    const bool removes_;
};

} // namespace kestro
