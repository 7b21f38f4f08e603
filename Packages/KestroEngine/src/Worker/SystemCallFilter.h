#pragma once

#include <linux/filter.h>
#include <sys/types.h>

#include <optional>
#include <vector>

namespace kestro::worker {

// The seccomp program of a confined helper: an allow-list of the calls that the archive worker and the preview
// helper make once confined (found by tracing both over archives of every format, pictures and documents), each
// narrowed to its harmless arguments where it has others. Every other call fails with EPERM, so that a refused call
// is a clean failure and never a crash; clone3 fails with ENOSYS, so that the C library falls back to clone, whose
// flags the program can read. Nothing reaches another process, the network or a new program: no socket of any
// family, no io_uring, no process but threads, no signal but to the helper itself (neither sent nor aimed through a
// descriptor's owner), no file's times changed, no file emptied by opening it, no set-id or sticky bit on what it
// makes, and in a helper that writes nothing, no file opened for writing.
class SystemCallFilter {
public:
    SystemCallFilter() = delete;

    // What the helper writes besides its standard streams.
    enum class Writes {
        nothing,
        // Folders and files placed in a staging folder; the engine sets their permissions and times.
        stagingFiles,
    };

    // A helper that, once confined, becomes another program (the 7-Zip tool): it starts it once, through a
    // descriptor that the start closes, and the filter then holds for that program too, which needs a few more calls
    // to load itself and to ask for its working folder and terminal.
    struct Replacement {
        int program;
    };

    // The program for a helper whose process id is `self`, for this processor; empty where none is known.
    static std::vector<sock_filter> program(pid_t self, Writes writes,
                                            std::optional<Replacement> replacement = std::nullopt);
};

} // namespace kestro::worker
