/*
 * Creates a file and owns its descriptor until `close` or the destructor gives it up; an `fd_` of
 * -1 means that nothing is left to close.
 */
#include "NewFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "KestroCore/ArchiveError.h"

namespace kestro {

// O_EXCL makes the call fail when the name is taken, even by a symbolic link.
NewFile::NewFile(const std::string &path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)) {
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "create " + path);
    }
}

NewFile NewFile::inStaging(const Staging &staging, const std::string &name) {
    try {
        return NewFile((std::filesystem::path(staging.url.path()) / name).string());
    } catch (const std::system_error &) {
        throw ArchiveError::permissionDenied(staging.url.path());
    }
}

NewFile::~NewFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// `fd_` becomes -1 before the outcome is known, so the destructor cannot close the same number
// again after it has been given to another file.
void NewFile::close() {
    // The descriptor is gone after close(2) even when it reports an error.
    if (::close(std::exchange(fd_, -1)) != 0) {
        throw std::system_error(errno, std::generic_category(), "close");
    }
}

} // namespace kestro
