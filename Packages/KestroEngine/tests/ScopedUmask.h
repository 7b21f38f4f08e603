#pragma once

#include <sys/stat.h>

namespace kestro::testing {

// Restores the file-creation mask afterwards.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

} // namespace kestro::testing
