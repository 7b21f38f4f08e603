#include "PrivateRoot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "KestroSupport/UniqueFd.h"

namespace kestro::worker {

namespace {

[[noreturn]] void throwLastError(const std::string &what) {
    throw std::system_error(errno, std::system_category(), what);
}

void check(int result, const char *what) {
    if (result != 0) {
        throwLastError(what);
    }
}

// Where the new root is built before it becomes the root: a folder every system has, hidden by the build only in
// the helper's own mount namespace.
constexpr const char *building = "/tmp";

// A descriptor of a folder of the old tree would lead back to all of it through "..".
void refuseOpenFolders() {
    DIR *descriptors = ::opendir("/proc/self/fd");
    if (descriptors == nullptr) {
        throwLastError("/proc/self/fd");
    }
    const int listing = ::dirfd(descriptors);
    bool folderOpen = false;
    while (const dirent *entry = ::readdir(descriptors)) {
        struct stat status {};
        const int descriptor = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && descriptor != listing && ::fstat(descriptor, &status) == 0 &&
            S_ISDIR(status.st_mode)) {
            folderOpen = true;
        }
    }
    ::closedir(descriptors);
    if (folderOpen) {
        throw std::system_error(EBUSY, std::system_category(), "a folder is open");
    }
}

void writeFile(const char *path, const std::string &text) {
    const UniqueFd file(::open(path, O_WRONLY | O_CLOEXEC));
    if (!file.isOpen() || ::write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throwLastError(path);
    }
}

// The user keeps its own ids inside the namespace, so files it makes in the staging folder are its own.
void enterNamespaces() {
    const auto user = std::to_string(::getuid());
    const auto group = std::to_string(::getgid());
    check(::unshare(CLONE_NEWUSER | CLONE_NEWNS), "unshare");
    writeFile("/proc/self/setgroups", "deny");
    writeFile("/proc/self/uid_map", user + " " + user + " 1");
    writeFile("/proc/self/gid_map", group + " " + group + " 1");
    // Nothing mounted here reaches the namespace it came from.
    check(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "private mounts");
}

struct Source {
    UniqueFd descriptor;
    std::filesystem::path path;
    bool isFolder = false;
    bool writable = false;
};

void addSource(std::vector<Source> &sources, const std::filesystem::path &path, bool writable) {
    UniqueFd descriptor(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat status {};
    if (!descriptor.isOpen() || ::fstat(descriptor.get(), &status) != 0) {
        return;
    }
    sources.push_back({std::move(descriptor), path, S_ISDIR(status.st_mode), writable});
}

// The folders leading to `target` below the new root, and `target` itself, empty, for a mount to cover; one bound
// before may already hold it.
void makeMountPoint(const std::filesystem::path &target, bool isFolder) {
    std::filesystem::path walked;
    for (const auto &component : target.parent_path()) {
        walked /= component;
        if (::mkdir(walked.c_str(), 0755) != 0 && errno != EEXIST) {
            throwLastError("mkdir");
        }
    }
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) {
        return;
    }
    if (isFolder) {
        check(::mkdir(target.c_str(), 0755), "mkdir");
        return;
    }
    if (!UniqueFd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)).isOpen()) {
        throwLastError("mount point");
    }
}

// The flags a namespace may not take off a mount it was given; a remount keeps them.
unsigned long lockedFlags(int descriptor) {
    struct statvfs status {};
    if (::fstatvfs(descriptor, &status) != 0) {
        throwLastError("fstatvfs");
    }
    unsigned long flags = 0;
    for (const auto &[kept, flag] : {std::pair{ST_NOSUID, MS_NOSUID},
                                     {ST_NODEV, MS_NODEV},
                                     {ST_NOEXEC, MS_NOEXEC},
                                     {ST_NOATIME, MS_NOATIME},
                                     {ST_NODIRATIME, MS_NODIRATIME},
                                     {ST_RELATIME, MS_RELATIME}}) {
        if ((status.f_flag & kept) != 0) {
            flags |= flag;
        }
    }
    if ((status.f_flag & (ST_NOATIME | ST_RELATIME)) == 0) {
        flags |= MS_STRICTATIME;
    }
    return flags;
}

void bind(const Source &source) {
    const std::filesystem::path target = std::filesystem::path(building) / source.path.relative_path();
    makeMountPoint(target, source.isFolder);
    const auto origin = "/proc/self/fd/" + std::to_string(source.descriptor.get());
    check(::mount(origin.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr), "bind");
    if (!source.writable) {
        const auto flags = MS_REMOUNT | MS_BIND | MS_RDONLY | lockedFlags(source.descriptor.get());
        check(::mount(nullptr, target.c_str(), nullptr, flags, nullptr), "read-only bind");
        // A remount changes the top mount alone: the mounts below it (a file system mounted inside a readable
        // folder) become read-only too.
        mount_attr readOnly{};
        readOnly.attr_set = MOUNT_ATTR_RDONLY;
        check(::mount_setattr(AT_FDCWD, target.c_str(), AT_RECURSIVE, &readOnly, sizeof readOnly),
              "read-only mounts below");
    }
}

} // namespace

void PrivateRoot::enter(const std::vector<std::filesystem::path> &readable,
                        const std::optional<std::filesystem::path> &stagingFolder) {
    refuseOpenFolders();
    enterNamespaces();
    // Opened in the new namespace, whose mounts alone may be bound; the staging folder last, so that it covers
    // whatever was bound inside it.
    std::vector<Source> sources;
    for (const auto &path : readable) {
        addSource(sources, path, false);
    }
    if (stagingFolder) {
        addSource(sources, *stagingFolder, true);
    }
    check(::mount("tmpfs", building, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755,size=1m"), "tmpfs");
    for (const auto &source : sources) {
        bind(source);
    }
    check(::mount(nullptr, building, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                  nullptr),
          "read-only root");
    sources.clear();
    check(::chdir(building), "chdir");
    check(static_cast<int>(::syscall(SYS_pivot_root, ".", ".")), "pivot_root");
    check(::umount2(".", MNT_DETACH), "detach the old root");
    check(::chdir("/"), "chdir");
}

} // namespace kestro::worker
