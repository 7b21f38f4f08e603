#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kestro {

// Copies file data between descriptors, in the kernel where the file systems allow it and through one reused buffer
// of `EngineDefaults::copyBufferSize` otherwise, so memory stays at one buffer whatever the size.
class BlockCopy {
public:
    // Copies up to `length` bytes from the current offset of `from` to the current offset of `to`, passing the job
    // checkpoint before each piece and reporting each piece's length. Stops early at the end of `from`; returns the
    // bytes copied. Throws `std::system_error`, `ArchiveError::cancelled()` when the job is cancelled.
    std::int64_t copy(int from, int to, std::int64_t length, const std::function<void(std::int64_t)> &onPiece);

private:
    std::int64_t copyInKernel(int from, int to, std::int64_t length);
    std::int64_t copyThroughBuffer(int from, int to, std::int64_t length);

    bool kernelCopyWorks_ = true;
    std::vector<char> buffer_;
};

} // namespace kestro
