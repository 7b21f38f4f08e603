#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "KestroSupport/ProcessRunner.h"

namespace kestro {

// Keeps each output stream up to a limit, in whole chunks, while the chunk handler sees every byte.
class OutputCollector {
public:
    OutputCollector(std::int64_t limit, ProcessRunner::ChunkHandler onChunk)
        : limit_(limit), onChunk_(std::move(onChunk)) {}

    void append(std::string_view chunk, bool isStandardOutput);
    // The kept bytes as UTF-8 (invalid sequences replaced by U+FFFD), without surrounding white space.
    std::string text(bool isStandardOutput) const;

private:
    std::int64_t limit_;
    ProcessRunner::ChunkHandler onChunk_;
    std::string standardOutput_;
    std::string standardError_;
};

} // namespace kestro
