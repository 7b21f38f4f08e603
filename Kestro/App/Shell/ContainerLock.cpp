#include "App/Shell/ContainerLock.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace kestro {

ContainerLock::ContainerLock(const Url &container) {
    // The fallback container may not exist yet; the stores make the rest of it later.
    ::mkdir(container.path().c_str(), 0700);
    const auto path = container.appendingPathComponent(fileName).path();
    // Close-on-exec: a child that outlives the program must not keep the lock.
    file_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file_.isOpen()) {
        throw Unavailable("the lock file " + path + " cannot be opened (" + std::strerror(errno) + ")");
    }
    if (::flock(file_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            throw Unavailable("another Kestro program works on " + container.path() +
                              " and did not take this start's request; a second program on the same data is not "
                              "started");
        }
        throw Unavailable("the lock file " + path + " cannot be locked (" + std::strerror(errno) + ")");
    }
}

} // namespace kestro
