#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace kestro {

// A process told apart from any later one that is given the same id: its id and its start time (clock ticks after
// boot, from /proc/<pid>/stat).
struct ProcessIdentity {
    pid_t pid = 0;
    std::uint64_t startTime = 0;

    static ProcessIdentity current();
    // The process that has the id now; none when there is none, or when it has ended and waits only to be reaped.
    static std::optional<ProcessIdentity> of(pid_t pid);

    // Whether this very process still runs: a process that took over its id does not count.
    bool isAlive() const { return of(pid) == *this; }

    bool operator==(const ProcessIdentity &) const = default;
};

} // namespace kestro
