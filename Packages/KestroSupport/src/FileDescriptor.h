#pragma once

#include "KestroSupport/UniqueFd.h"

namespace kestro {

struct Pipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

// Both ends close-on-exec; the child's copies are made with dup2, which clears the flag on the copy only.
// Throws std::system_error.
Pipe makePipe();
void setNonBlocking(int fd);
// Lets the pipe hold up to `bytes` before a writer blocks, as far as the system allows; a refusal is no error.
void enlargePipe(int fd, int bytes);

} // namespace kestro
