#pragma once

#include <system_error>

#include "KestroSupport/Url.h"

namespace kestro {

// Wakes the main program with one of its own links.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // Starts the program with the link and returns without waiting for it; an error when it could not be started.
    virtual std::error_code open(const Url &link) = 0;
};

} // namespace kestro
