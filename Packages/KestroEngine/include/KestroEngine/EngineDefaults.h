#pragma once

#include <cstdint>

namespace kestro {

// The block sizes, checkpoint distances, time-outs and rates that the libarchive reader and writer, the archive
// operations and the `7zz` driver share.
struct EngineDefaults {
    EngineDefaults() = delete;

    // Block size of a read handle, and of the buffer that entry data is read into.
    static constexpr int readBlockSize = 1'048'576;
    // Block size of the reads of a compressed archive's files: blocks that stay in the processor's cache until their
    // filter has decoded them, where blocks of `readBlockSize` made a test of a .tar.zst half as slow again.
    static constexpr int filterBlockSize = 65'536;
    // Largest piece of a source file copied in one step.
    static constexpr int copyBufferSize = 1'048'576;
    // Bytes written between two pause/cancel checkpoints.
    static constexpr std::int64_t cancellationGranularity = 1'048'576;
    // Seconds a `7zz` listing may take.
    static constexpr double listTimeout = 120;
    // Least seconds a `7zz` test, extraction or creation may take.
    static constexpr double minimumOperationTimeout = 900;
    // Throughput assumed for the time-out of a `7zz` test, extraction or creation.
    static constexpr std::int64_t timeoutBytesPerSecond = 2'097'152;
    // Most progress reports per second of the libarchive loops.
    static constexpr int progressUpdatesPerSecond = 20;
};

} // namespace kestro
