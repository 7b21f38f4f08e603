/*
 * Moves bytes between the run and a child over non-blocking pipes, where closing a pipe marks the
 * end of that stream.
 */
#include "ChildStreams.h"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace kestro {

InputFeeder::InputFeeder(UniqueFd pipe, std::string_view input) : pipe_(std::move(pipe)), remaining_(input) {
    if (pipe_.isOpen()) {
        setNonBlocking(pipe_.get());
    }
    // Empty input closes the pipe at once, so the child sees end of file.
    closeWhenDone();
}

// `remaining_` is only a view, so the input must outlive the feeder. A full pipe (EAGAIN) or an
// interruption keeps the rest for the next call.
void InputFeeder::feed() {
    const auto written = ::write(pipe_.get(), remaining_.data(), remaining_.size());
    if (written >= 0) {
        remaining_.remove_prefix(static_cast<std::size_t>(written));
        closeWhenDone();
    } else if (errno != EAGAIN && errno != EINTR) {
        pipe_.reset();
    }
}

void InputFeeder::closeWhenDone() {
    if (remaining_.empty()) {
        pipe_.reset();
    }
}

OutputReader::OutputReader(UniqueFd pipe, bool isStandardOutput)
    : pipe_(std::move(pipe)), isStandardOutput_(isStandardOutput) {
    setNonBlocking(pipe_.get());
}

std::size_t OutputReader::readChunk(OutputCollector &collector) {
    std::array<char, chunkSize> buffer;
    ssize_t got = 0;
    do {
        got = ::read(pipe_.get(), buffer.data(), buffer.size());
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        const auto size = static_cast<std::size_t>(got);
        collector.append(std::string_view(buffer.data(), size), isStandardOutput_);
        return size;
    }
    // EAGAIN leaves the pipe open for a later call; end of file and other errors close it.
    if (got == 0 || errno != EAGAIN) {
        pipe_.reset();
    }
    return 0;
}

void OutputReader::drain(OutputCollector &collector) {
    while (pipe_.isOpen() && readChunk(collector) > 0) {
    }
}

} // namespace kestro
