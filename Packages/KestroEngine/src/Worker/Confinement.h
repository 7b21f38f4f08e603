#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SystemCallFilter.h"

namespace kestro::worker {

// What confines a helper process (the archive worker, the preview helper) once it has read its request: a cap on
// its address space; file confinement that lets it read only the named files (and the system's character-set
// converters) and write nothing but folders and regular files inside one staging folder; and a system-call filter
// that allows only what a decoder needs, which alone keeps signals and sockets inside the helper (see
// SystemCallFilter).
struct Confinement {
    Confinement() = delete;

    // What a helper may reach of the file system, and its name for the log ("the archive worker").
    struct Files {
        std::string helper;
        std::vector<std::filesystem::path> readable;
        // Inside it, folders and regular files may be made, written, renamed and removed; no link, device or other
        // special file.
        std::optional<std::filesystem::path> stagingFolder;
        // Programs it may start (read and executed, each where it lies): the one it becomes and its loader.
        std::vector<std::filesystem::path> executable{};
    };

    // How the files were confined.
    enum class FileConfinement {
        // Landlock rules; signals and abstract sockets are also scoped where the kernel can (Landlock ABI 6).
        landlock,
        // A root of its own in a user namespace, where the kernel has no Landlock (see PrivateRoot).
        privateRoot,
    };

    // Why this system can confine no helper's files, in the words the helper itself would log; nothing when it can
    // (Landlock, or else a user namespace for a private root). Asked of the kernel once a run, in the program,
    // before any helper starts: a helper's own word for it is not taken.
    static std::optional<std::string> whyFilesCannotBeConfined(const std::string &helper);

    // No core file of the helper, whose memory may hold a password, and the limit cannot be raised again. A helper
    // that nothing watches through /proc also becomes undumpable, which keeps any dump from being written (the
    // archive worker does not: the kernel would hide from the engine's watchdog the I/O counters it reads).
    static void disableCoreDumps(bool undumpable);

    // Caps the address space at its present size plus `budget` bytes; nothing for a budget of 0. The present size
    // counts, because a sanitized build reserves terabytes of shadow memory before main.
    static void limitAddressSpace(std::int64_t budget);

    // Confines with Landlock, or where the kernel has none, in a private root (which needs a process of one
    // thread), saying so in the log. Throws std::system_error when neither can be had: the helper must not go on.
    // Paths that cannot be opened are left out (reading them then fails).
    static FileConfinement restrictFiles(const Files &files);

    // The last step: throws std::system_error when the kernel refuses the filter. A helper that becomes another
    // program names the descriptor it starts it through.
    static void filterSystemCalls(SystemCallFilter::Writes writes,
                                  std::optional<SystemCallFilter::Replacement> replacement = std::nullopt);
};

} // namespace kestro::worker
