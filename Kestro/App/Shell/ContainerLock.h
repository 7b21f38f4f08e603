#pragma once

#include <stdexcept>

#include "KestroSupport/UniqueFd.h"
#include "KestroSupport/Url.h"

namespace kestro {

// Proves that one program at a time works on a container (its settings, task history and request inbox): an
// exclusive lock on a file in it, held for the program's life and let go by the system however the program ends.
class ContainerLock {
public:
    static constexpr const char *fileName = "instance.lock";

    // Why the program cannot work on the container; the text says so for the person who started it.
    class Unavailable : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Throws Unavailable when another program holds the lock or the lock file cannot be opened.
    explicit ContainerLock(const Url &container);

private:
    UniqueFd file_;
};

} // namespace kestro
