#pragma once

#include <cstddef>
#include <string_view>

#include "FileDescriptor.h"
#include "OutputCollector.h"

namespace kestro {

// Feeds the child's standard input without ever blocking the run; a write error only ends the feeding. The pipe
// is closed once everything is written.
class InputFeeder {
public:
    InputFeeder(UniqueFd pipe, std::string_view input);

    int fd() const { return pipe_.get(); } // -1 once closed
    void feed();
    void close() { pipe_.reset(); }

private:
    void closeWhenDone();

    UniqueFd pipe_;
    std::string_view remaining_;
};

// Reads one output pipe into the collector; the pipe is closed at end of file.
class OutputReader {
public:
    OutputReader(UniqueFd pipe, bool isStandardOutput);

    static constexpr std::size_t chunkSize = 64 * 1024;

    int fd() const { return pipe_.get(); } // -1 once closed
    // Reads at most one chunk; returns its size, 0 when nothing is available right now or the pipe has ended.
    std::size_t readChunk(OutputCollector &collector);
    // Takes everything the ended child left in the pipe. Stops at an empty pipe rather than waiting for end of
    // file, which a grandchild holding the pipe open could put off for ever.
    void drain(OutputCollector &collector);

private:
    UniqueFd pipe_;
    bool isStandardOutput_;
};

} // namespace kestro
