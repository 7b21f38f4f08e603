/*
 * Copies a tree and, separately, adds up what such a copy would take. `copy` makes one `Copier`
 * for each call; its `copyItem` picks the way by the item's own type, and `copyFolder` calls back
 * into `copyItem` for each child. Metadata is set once an item's content is in place, on the way
 * back up. The byte count and the map of files with several names live in the `Copier`, so they
 * span the whole tree. `footprintOf` walks on its own, with its own set of files seen.
 */
#include "TreeCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestroSupport/UniqueFd.h"

namespace kestro::treecopy {

namespace fs = std::filesystem;

namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// The names are gathered before the caller descends, so no folder stays open during the recursion.
// On an error the names read so far come back along with it, and the caller decides whether to use
// them.
std::vector<std::string> childrenOf(const fs::path &folder, std::error_code &error) {
    std::vector<std::string> names;
    for (fs::directory_iterator item(folder, error), end; !error && item != end; item.increment(error)) {
        names.push_back(item->path().filename().string());
    }
    return names;
}

// Every extended attribute the target takes; one it refuses (another file system, no access lists) is let go.
void copyAttributes(const fs::path &from, const fs::path &to) {
    // A size of zero only asks how much room the list needs. If the list grows before the second
    // call, that call fails and the item goes without attributes.
    const ssize_t listSize = ::llistxattr(from.c_str(), nullptr, 0);
    if (listSize <= 0) {
        return;
    }
    std::string names(static_cast<std::size_t>(listSize), '\0');
    const ssize_t listed = ::llistxattr(from.c_str(), names.data(), names.size());
    if (listed <= 0) {
        return;
    }
    // The list may have shrunk since it was measured; the unused zero bytes must not be read as
    // names.
    names.resize(static_cast<std::size_t>(listed));
    // Each name ends in a zero byte. "user.a" and "user.b" make 14 bytes: the names start at 0 and
    // 7, and the loop ends at 14.
    for (std::size_t start = 0; start < names.size();) {
        const std::string name = names.c_str() + start;
        start += name.size() + 1;
        const ssize_t valueSize = ::lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
        if (valueSize < 0) {
            continue;
        }
        std::string value(static_cast<std::size_t>(valueSize), '\0');
        const ssize_t read = ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
        if (read >= 0) {
            ::lsetxattr(to.c_str(), name.c_str(), value.data(), static_cast<std::size_t>(read), 0);
        }
    }
}

// Attributes, access lists, permissions and dates, which a plain copy leaves to the umask and the clock. The
// attributes come while the copy is still the user's to write: a user cannot set them on a read-only item. A value
// that cannot be set is not worth failing the copy for.
void keepMetadata(const fs::path &from, const fs::path &to, const struct stat &original) {
    copyAttributes(from, to);
    // `chmod` follows links, so on a copied link it would change the file the link points to.
    if (!S_ISLNK(original.st_mode)) {
        ::chmod(to.c_str(), original.st_mode & 07777);
    }
    // Access time first, then modification time, as `utimensat` expects. They come last because
    // filling a file or a folder moves its modification time.
    const struct timespec times[2] = {original.st_atim, original.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Holds the state of one copy. It keeps a reference to the caller's `Progress`, which must
// therefore outlive it; `copy` uses it only as a temporary.
class Copier {
public:
    explicit Copier(const Progress &progress) : progress_(progress) {}

    std::error_code copyItem(const fs::path &from, const fs::path &to) {
        struct stat status {};
        // `lstat` describes a link itself, so a link to a folder goes to `copyLink` and is not
        // walked.
        if (::lstat(from.c_str(), &status) != 0) {
            return lastError();
        }
        std::error_code error;
        if (S_ISDIR(status.st_mode)) {
            error = copyFolder(from, to);
        } else if (S_ISREG(status.st_mode)) {
            error = copyFile(from, to, status);
        } else if (S_ISLNK(status.st_mode)) {
            error = copyLink(from, to);
        } else if (S_ISFIFO(status.st_mode)) {
            error = ::mkfifo(to.c_str(), 0600) == 0 ? std::error_code() : lastError();
        } else {
            // Sockets and device nodes end up here, and one of them ends the whole copy with this
            // error.
            error = std::make_error_code(std::errc::operation_not_supported);
        }
        if (!error) {
            keepMetadata(from, to, status);
        }
        return error;
    }

private:
    // Made private and writable, so that a read-only folder can be filled; its own permissions come last.
    std::error_code copyFolder(const fs::path &from, const fs::path &to) {
        // An existing target fails with EEXIST, so a copy is not merged into a folder that is
        // already there.
        if (::mkdir(to.c_str(), 0700) != 0) {
            return lastError();
        }
        std::error_code error;
        const auto names = childrenOf(from, error);
        for (const auto &name : names) {
            // Checked before each child, this stops both after a failed child and after a listing
            // that broke off, whose partial names are then not copied at all.
            if (error) {
                break;
            }
            error = copyItem(from / name, to / name);
        }
        return error;
    }

    std::error_code copyLink(const fs::path &from, const fs::path &to) {
        std::error_code error;
        // The target is taken as text, so a relative link stays relative and a dangling one is
        // copied as well.
        const fs::path target = fs::read_symlink(from, error);
        if (!error && ::symlink(target.c_str(), to.c_str()) != 0) {
            error = lastError();
        }
        return error;
    }

    std::error_code copyFile(const fs::path &from, const fs::path &to, const struct stat &status) {
        const FileIdentity identity{status.st_dev, status.st_ino};
        // Only a file with more than one name can turn up again, so other files skip the lookup.
        // When `link` fails, as on a file system without hard links, the file is copied in full
        // instead.
        if (status.st_nlink > 1) {
            if (const auto first = copied_.find(identity);
                first != copied_.end() && ::link(first->second.c_str(), to.c_str()) == 0) {
                return {};
            }
        }
        const UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!source.isOpen()) {
            return lastError();
        }
        // O_EXCL makes an existing target an error rather than overwriting it. Mode 0600 keeps the
        // content private until `keepMetadata` sets the final permissions.
        UniqueFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!target.isOpen()) {
            return lastError();
        }
        std::error_code error = copyData(source.get(), target.get());
        // Closed by hand because `close` can still report a failed write, which would otherwise be
        // lost.
        if (!error && ::close(target.release()) != 0) {
            error = lastError();
        }
        // Remembered only after a complete copy, so that a later name is not linked to a partial
        // file.
        if (!error && status.st_nlink > 1) {
            copied_.emplace(identity, to);
        }
        return error;
    }

    std::error_code copyData(int from, int to) {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t count = ::read(from, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                return lastError();
            }
            if (count == 0) {
                return {};
            }
            // `write` may take less than it was given. If it takes 600,000 of 1,048,576 bytes, the
            // next call starts at offset 600,000 with the remaining 448,576.
            for (ssize_t done = 0; done < count;) {
                const ssize_t written = ::write(to, buffer.data() + done, static_cast<std::size_t>(count - done));
                if (written < 0 && errno == EINTR) {
                    continue;
                }
                if (written < 0) {
                    return lastError();
                }
                done += written;
            }
            copiedBytes_ += count;
            // An empty `Progress` is allowed and means no reports. The count includes earlier
            // files of the same copy, while names made by `link` add nothing to it.
            if (progress_ && !progress_(copiedBytes_)) {
                return std::make_error_code(std::errc::operation_canceled);
            }
        }
    }

    const Progress &progress_;
    std::int64_t copiedBytes_ = 0;
    std::map<FileIdentity, fs::path> copied_;
};

// Adds what the item takes to `total`: its bytes, and on a file system with blocks of `blockSize` bytes, whole
// blocks for each file and one for each folder, and one entry for each item. A file with several names inside the
// item counts once.
void addFootprint(const fs::path &item, std::int64_t blockSize, std::set<FileIdentity> &counted, Footprint &total) {
    struct stat status {};
    // A further name of a file already counted leaves here, before `entries` grows, since a hard
    // link needs no inode of its own.
    if (::lstat(item.c_str(), &status) != 0 ||
        (S_ISREG(status.st_mode) && !counted.emplace(status.st_dev, status.st_ino).second)) {
        return;
    }
    total.entries += 1;
    if (S_ISREG(status.st_mode)) {
        total.bytes += status.st_size;
        // Rounds up to whole blocks: 5,000 bytes in blocks of 4,096 give 9,095 / 4,096 = 2 blocks,
        // so 8,192. An empty file takes none.
        total.blockBytes += (status.st_size + blockSize - 1) / blockSize * blockSize;
    }
    if (S_ISDIR(status.st_mode)) {
        total.blockBytes += blockSize;
        // A folder that cannot be read still counts itself and whatever names were listed.
        std::error_code ignored;
        for (const auto &name : childrenOf(item, ignored)) {
            addFootprint(item / name, blockSize, counted, total);
        }
    }
}

} // namespace

Footprint footprintOf(const fs::path &item, std::int64_t blockSize) {
    std::set<FileIdentity> counted;
    Footprint total;
    // At least 1, because the rounding divides by the block size.
    addFootprint(item, std::max<std::int64_t>(blockSize, 1), counted, total);
    return total;
}

std::error_code copy(const fs::path &from, const fs::path &to, const Progress &progress) {
    return Copier(progress).copyItem(from, to);
}

} // namespace kestro::treecopy
