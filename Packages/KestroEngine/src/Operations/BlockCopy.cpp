/*
 * Moves bytes between two open descriptors piece by piece until the requested length is reached or
 * the source ends. Each piece goes first to the kernel; when that is refused, the object remembers
 * it and sends this and all later pieces through its buffer. Both ways use and advance the
 * descriptors' own offsets, so a switch midway continues where the last piece ended.
 */
#include "BlockCopy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "KestroEngine/EngineDefaults.h"
#include "KestroEngine/JobControl.h"

namespace kestro {

namespace {

// The kernel copies a larger piece per call: each call has a fixed cost, and a piece of this size still takes a few
// milliseconds, so cancel and progress stay prompt.
constexpr std::int64_t kernelPieceSize = 16 * 1024 * 1024;

// Call it straight after the failed call, before anything else can change `errno`.
std::system_error lastError(const char *what) {
    return {errno, std::generic_category(), what};
}

// A single `write` may take only part of the data, so the loop goes on with the rest.
void writeAll(int to, const char *data, std::int64_t length) {
    while (length > 0) {
        const ssize_t written = ::write(to, data, static_cast<std::size_t>(length));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw lastError("write");
        }
        data += written;
        length -= written;
    }
}

} // namespace

std::int64_t BlockCopy::copy(int from, int to, std::int64_t length, const std::function<void(std::int64_t)> &onPiece) {
    std::int64_t copied = 0;
    while (copied < length) {
        JobControl::checkpointArchive();
        // With the kernel copying in full, 40 MiB goes as pieces of 16, 16 and 8 MiB.
        const std::int64_t piece = std::min<std::int64_t>(
            length - copied, kernelCopyWorks_ ? kernelPieceSize : EngineDefaults::copyBufferSize);
        const std::int64_t moved =
            kernelCopyWorks_ ? copyInKernel(from, to, piece) : copyThroughBuffer(from, to, piece);
        if (moved == 0) {
            break;
        }
        // A piece may move less than asked; counting only what moved lets the next round ask for
        // the rest.
        copied += moved;
        if (onPiece) {
            onPiece(moved);
        }
    }
    return copied;
}

std::int64_t BlockCopy::copyInKernel(int from, int to, std::int64_t length) {
    for (;;) {
        const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, static_cast<std::size_t>(length), 0);
        if (moved >= 0) {
            return moved;
        }
        if (errno == EINTR) {
            continue;
        }
        // Older kernels and some file systems cannot copy between these descriptors; nothing was copied.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            kernelCopyWorks_ = false;
            // `length` may exceed the buffer; the call then moves one buffer at most and `copy`
            // goes on from there.
            return copyThroughBuffer(from, to, length);
        }
        throw lastError("copy_file_range");
    }
}

std::int64_t BlockCopy::copyThroughBuffer(int from, int to, std::int64_t length) {
    // Allocates on the first use only; later calls find the size unchanged.
    buffer_.resize(EngineDefaults::copyBufferSize);
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(length, EngineDefaults::copyBufferSize));
    for (;;) {
        const ssize_t got = ::read(from, buffer_.data(), wanted);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw lastError("read");
        }
        writeAll(to, buffer_.data(), got);
        return got;
    }
}

} // namespace kestro
