#pragma once

namespace kestro::worker {

// Holds a helper that becomes another program to that one start. The system-call filter can read a start's
// descriptor and flags but not its path, and the file confinement must let the program and its loader be executed,
// so a path (absolute, or given to the loader) would reach any program the helper can read. Instead, every start of
// a program by the calling thread, and by whatever it becomes, waits for an answer from a thread of the helper's;
// that thread lets the first start through and closes its end, after which the kernel fails every start (ENOSYS).
struct SingleStart {
    SingleStart() = delete;

    // Called once, before the helper's own filter and with no other thread of the helper's running. Throws
    // std::system_error when the kernel refuses: the helper must not go on.
    static void hold();
};

} // namespace kestro::worker
