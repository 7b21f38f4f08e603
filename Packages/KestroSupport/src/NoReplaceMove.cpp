#include "KestroSupport/NoReplaceMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "KestroSupport/UniqueFd.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

std::error_code moveErrno() {
    return {errno, std::generic_category()};
}

bool refusesNoReplaceFlag(const std::error_code &error) {
    return error == std::errc::invalid_argument || error == std::errc::function_not_supported;
}

bool refusesHardLinks(const std::error_code &error) {
    return error == std::errc::operation_not_permitted || error == std::errc::operation_not_supported ||
           error == std::errc::function_not_supported;
}

// Brackets what a fallback makes at the target, for the caller's record.
class ClaimScope {
public:
    ClaimScope(const MoveClaims *claims, const fs::path &target, const fs::path &source) {
        if (claims != nullptr) {
            settle_ = claims->claiming(target, source);
        }
    }
    ~ClaimScope() {
        if (settle_) {
            settle_();
        }
    }
    ClaimScope(const ClaimScope &) = delete;
    ClaimScope &operator=(const ClaimScope &) = delete;

private:
    std::function<void()> settle_;
};

std::error_code copyData(int from, int to) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t count = ::read(from, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return moveErrno();
        }
        if (count == 0) {
            return {};
        }
        for (ssize_t done = 0; done < count;) {
            const ssize_t written = ::write(to, buffer.data() + done, static_cast<std::size_t>(count - done));
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return moveErrno();
            }
            done += written;
        }
    }
}

// A new file at `to` with the contents, permissions and dates of the regular file at `from`. It has no permissions
// at all until it is complete: that is how a clean-up after a crash tells a half-made copy from a finished one.
std::error_code copyIntoNewFile(const fs::path &from, const fs::path &to, const struct stat &original) {
    const UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!source.isOpen()) {
        return moveErrno();
    }
    UniqueFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0));
    if (!target.isOpen()) {
        return moveErrno();
    }
    std::error_code error = copyData(source.get(), target.get());
    const struct timespec times[2] = {original.st_atim, original.st_mtim};
    if (!error && (::futimens(target.get(), times) != 0 || ::fchmod(target.get(), original.st_mode & 07777) != 0)) {
        error = moveErrno();
    }
    // Closed here so that a late write error is seen.
    if (!error && ::close(target.release()) != 0) {
        error = moveErrno();
    }
    if (error) {
        ::unlink(to.c_str());
    }
    return error;
}

// The same link made again at `to`; making a link never replaces.
std::error_code remakeLink(const fs::path &from, const fs::path &to) {
    std::error_code error;
    const fs::path target = fs::read_symlink(from, error);
    if (error) {
        return error;
    }
    if (::symlink(target.c_str(), to.c_str()) != 0) {
        return moveErrno();
    }
    return {};
}

std::error_code dropOrigin(const fs::path &from, const fs::path &to) {
    if (::unlink(from.c_str()) != 0) {
        const std::error_code error = moveErrno();
        ::unlink(to.c_str());
        return error;
    }
    return {};
}

std::error_code moveFileWithoutFlag(const fs::path &from, const fs::path &to, const struct stat &status,
                                    const FileSystem &fileSystem, const MoveClaims *claims) {
    const std::error_code linkError = fileSystem.hardLink(from, to);
    if (!linkError) {
        return dropOrigin(from, to);
    }
    if (!refusesHardLinks(linkError)) {
        return linkError;
    }
    if (S_ISLNK(status.st_mode)) {
        const std::error_code error = remakeLink(from, to);
        return error ? error : dropOrigin(from, to);
    }
    if (!S_ISREG(status.st_mode)) {
        return linkError;
    }
    const ClaimScope claim(claims, to, from);
    const std::error_code error = copyIntoNewFile(from, to, status);
    return error ? error : dropOrigin(from, to);
}

// The target is claimed by an empty folder of this move, which a plain rename may then replace; a name taken
// meanwhile makes the claim fail.
std::error_code moveFolderWithoutFlag(const fs::path &from, const fs::path &to, const MoveClaims *claims) {
    const ClaimScope claim(claims, to, from);
    if (::mkdir(to.c_str(), 0700) != 0) {
        return moveErrno();
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const std::error_code error = moveErrno();
        ::rmdir(to.c_str());
        return error;
    }
    return {};
}

} // namespace

std::error_code moveNoReplace(const fs::path &from, const fs::path &to, const FileSystem &fileSystem,
                              const MoveClaims *claims) {
    const std::error_code error = fileSystem.renameNoReplace(from, to);
    if (!refusesNoReplaceFlag(error)) {
        return error;
    }
    struct stat status {};
    if (::lstat(from.c_str(), &status) != 0) {
        return moveErrno();
    }
    return S_ISDIR(status.st_mode) ? moveFolderWithoutFlag(from, to, claims)
                                   : moveFileWithoutFlag(from, to, status, fileSystem, claims);
}

} // namespace kestro
