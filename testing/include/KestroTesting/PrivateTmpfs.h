#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace kestro::testing {

// A second file system for one test: a tmpfs mounted at a folder in a mount namespace of the test process's own, so
// nothing outside the process ever sees it and it goes with the process. Without the privilege to mount, the
// process takes a user namespace of its own (its ids mapped to themselves), which grants it. A process that can do
// neither fails the test: the cases it covers are not skipped silently.
class PrivateTmpfs {
public:
    // `options` as mount(8) takes them for a tmpfs ("size=1m" for a small one).
    explicit PrivateTmpfs(std::filesystem::path folder, const std::string &options = "mode=0755")
        : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        if (!enterOwnMountNamespace()) {
            ADD_FAILURE() << "no mount namespace of our own: " << std::strerror(errno);
            return;
        }
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            ADD_FAILURE() << "cannot mount a tmpfs at " << folder_ << ": " << std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~PrivateTmpfs() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    PrivateTmpfs(const PrivateTmpfs &) = delete;
    PrivateTmpfs &operator=(const PrivateTmpfs &) = delete;

    const std::filesystem::path &folder() const { return folder_; }

private:
    static bool writeText(const char *path, const std::string &text) {
        const int file = ::open(path, O_WRONLY | O_CLOEXEC);
        if (file < 0) {
            return false;
        }
        const bool written = ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(file);
        return written;
    }

    static bool enterOwnMountNamespace() {
        static const bool entered = [] {
            if (::unshare(CLONE_NEWNS) != 0) {
                const std::string uid = std::to_string(::getuid());
                const std::string gid = std::to_string(::getgid());
                if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeText("/proc/self/setgroups", "deny") ||
                    !writeText("/proc/self/uid_map", uid + " " + uid + " 1") ||
                    !writeText("/proc/self/gid_map", gid + " " + gid + " 1")) {
                    return false;
                }
            }
            // Mounts made from here on stay in this namespace.
            return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        }();
        return entered;
    }

    std::filesystem::path folder_;
    bool mounted_ = false;
};

} // namespace kestro::testing
