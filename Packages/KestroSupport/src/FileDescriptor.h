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

} // namespace kestro
