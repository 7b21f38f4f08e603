#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace kestro {

namespace {

[[noreturn]] void fail(int error, const std::string &path) {
    throw std::system_error(error, std::generic_category(), path);
}

} // namespace

UniqueFd openRegularFile(const std::string &path) {
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen()) {
        fail(errno, path);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        fail(errno, path);
    }
    if (!S_ISREG(status.st_mode)) {
        fail(EINVAL, path);
    }
    // Reads of a regular file never wait anyway; the flag goes so that the descriptor behaves as usual.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        fail(errno, path);
    }
    return file;
}

} // namespace kestro
