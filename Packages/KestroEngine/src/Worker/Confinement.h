#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace kestro::worker {

// What confines a helper process (the archive worker, the preview helper) once it has read its request: a cap on
// its address space; a Landlock ruleset that lets it read only the named files (and the system's character-set
// converters), write nothing but folders and regular files inside one staging folder, and, where the kernel offers
// it, signal and reach abstract sockets only within itself; and a system-call filter that allows only what a
// decoder needs (see SystemCallFilter).
struct Confinement {
    Confinement() = delete;

    // Caps the address space at its present size plus `budget` bytes; nothing for a budget of 0. The present size
    // counts, because a sanitized build reserves terabytes of shadow memory before main.
    static void limitAddressSpace(std::int64_t budget);

    // Returns false, after a log line, where the kernel has no Landlock; throws std::system_error when a kernel
    // that has it refuses the ruleset. Signals and abstract sockets are scoped where the kernel can (Landlock ABI 6).
    // Paths that cannot be opened are left out (reading them then fails). Inside `stagingFolder`, when given, folders
    // and regular files may be made, written, renamed and removed; no link, device or other special file.
    static bool restrictFiles(const std::vector<std::filesystem::path> &readable,
                              const std::optional<std::filesystem::path> &stagingFolder = std::nullopt);

    // The last step: throws std::system_error when the kernel refuses the filter.
    static void filterSystemCalls();
};

} // namespace kestro::worker
