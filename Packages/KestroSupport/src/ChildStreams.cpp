#include "ChildStreams.h"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace kestro {
namespace {
constexpr std::size_t readSize = 64 * 1024;
}

InputFeeder::InputFeeder(UniqueFd pipe, std::string_view input) : pipe_(std::move(pipe)), remaining_(input) {
    if (pipe_.isOpen()) {
        setNonBlocking(pipe_.get());
    }
    closeWhenDone();
}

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

bool OutputReader::readChunk(OutputCollector &collector) {
    std::array<char, readSize> buffer;
    const auto got = ::read(pipe_.get(), buffer.data(), buffer.size());
    if (got > 0) {
        collector.append(std::string_view(buffer.data(), static_cast<std::size_t>(got)), isStandardOutput_);
        return true;
    }
    const int error = got < 0 ? errno : 0;
    if (got == 0 || (error != EAGAIN && error != EINTR)) {
        pipe_.reset();
    }
    return error == EINTR;
}

void OutputReader::drain(OutputCollector &collector) {
    while (pipe_.isOpen() && readChunk(collector)) {
    }
}

} // namespace kestro
