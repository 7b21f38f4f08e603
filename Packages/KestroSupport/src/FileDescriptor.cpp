/*
 * Wraps the pipe and fcntl calls, turning failures into exceptions except for the optional pipe
 * enlargement.
 */
#include "FileDescriptor.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

namespace kestro {

Pipe makePipe() {
    int fds[2];
    // pipe2 sets close-on-exec atomically, leaving no gap in which another thread's fork and exec
    // could inherit the ends.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::system_category(), "pipe2");
    }
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void setNonBlocking(int fd) {
    // Read first so that the other status flags survive the update.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::system_category(), "fcntl");
    }
}

void enlargePipe(int fd, int bytes) {
    [[maybe_unused]] const int granted = ::fcntl(fd, F_SETPIPE_SZ, bytes);
}

} // namespace kestro
