#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FileDescriptor.h"

namespace kestro {

// One launched child process, signalled only through its pidfd so that a signal can never reach a process that
// merely reuses a reaped child's pid. The child is killed if its parent dies, and killed and reaped if this object
// is destroyed before `reap`.
class ChildProcess {
public:
    struct Setup {
        std::filesystem::path executable;
        std::vector<std::string> arguments; // without the program's own name
        std::filesystem::path workingDirectory;
        std::vector<std::string> environment; // "NAME=value", the child's whole environment
        int standardInput = -1;
        int standardOutput = -1;
        int standardError = -1;
    };

    // Throws std::system_error with the errno of the failed step (a missing program gives ENOENT). The calling
    // thread must outlive the child: the parent-death signal follows the thread that launched it.
    static ChildProcess launch(const Setup &setup);

    ChildProcess(ChildProcess &&) = default;
    ChildProcess &operator=(ChildProcess &&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Becomes readable when the child has ended; it stays unreaped (and its pid reserved) until `reap`.
    int exitNotifier() const { return pidfd_.get(); }
    void signal(int signalNumber) const noexcept;
    // Waits for the end and releases the pid. Returns the exit status, or the number of the ending signal.
    std::int32_t reap();

private:
    ChildProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}

    pid_t pid_;
    UniqueFd pidfd_;
    bool reaped_ = false;
};

} // namespace kestro
