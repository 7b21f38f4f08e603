#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace kestro::worker {

// Confines a helper's files where the kernel has no Landlock, without privilege: the helper moves into a user and
// mount namespace of its own whose root is an empty, read-only folder in memory, holding only what it may reach,
// each at its own path: the readable files and folders bound read-only, the staging folder bound writable. Nothing
// else of the file system stays reachable: no folder of the old tree may be open, and the working folder becomes
// the new root.
class PrivateRoot {
public:
    PrivateRoot() = delete;

    // Needs a process of one thread. Throws std::system_error where the kernel refuses (no unprivileged user
    // namespaces, a container's profile) or a folder of the old tree is open; the process is then unchanged or
    // left in namespaces it can no longer use, and must not go on. Paths that cannot be opened are left out.
    static void enter(const std::vector<std::filesystem::path> &readable,
                      const std::optional<std::filesystem::path> &stagingFolder);
};

} // namespace kestro::worker
