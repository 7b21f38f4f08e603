#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "KestroEngine/LibarchiveFailure.h"

namespace kestro {

// The bytes that a compression filter unwraps from an archive's files, handed to the archive reader block by
// block. A filter makes most of its checks only when its stream ends (a gzip trailer's CRC-32 and size, an xz
// block's check), so the reader reads what is left after the archive's last entry as well (`readToTheEnd`).
// A failure is thrown as `LibarchiveFailure`, and again at every later read: a damaged stream is the whole
// archive's damage, whichever entry was being read when it showed.
class DecompressedStream {
public:
    virtual ~DecompressedStream() = default;

    // The next block, valid until the next call; empty at the end of the stream.
    std::span<const std::byte> next() {
        if (failure_)
            throw *failure_;
        try {
            return nextBlock();
        } catch (const LibarchiveFailure &failure) {
            failure_ = failure;
            throw;
        }
    }

    void readToTheEnd() {
        while (!next().empty()) {
        }
    }

    const std::optional<LibarchiveFailure> &failure() const { return failure_; }

    // How many bytes of the archive's files have been read so far.
    virtual std::int64_t filePosition() const = 0;

protected:
    virtual std::span<const std::byte> nextBlock() = 0;

private:
    std::optional<LibarchiveFailure> failure_;
};

} // namespace kestro
