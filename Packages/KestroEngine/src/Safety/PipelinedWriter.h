#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace kestro {

// Lets an extraction decompress and write at the same time: the extracting thread hands over blocks of file data
// with the destination they belong to, and one writer thread writes them in arrival order. The extracting thread
// is held back while `maximumBuffered` bytes or more wait to be written.
//
// A failed write belongs to the file being written: its remaining queued blocks are dropped and the failure is
// reported once, by the next `enqueue`, `flush` or `finish`. Later files are written normally again.
//
// One producing thread only: `enqueue`, `flush` and `finish` are never called concurrently with each other.
class PipelinedWriter {
public:
    // Writes one block completely or throws.
    using Destination = std::function<void(std::span<const std::byte> block)>;

    static constexpr std::int64_t maximumBuffered = 64 * 1024 * 1024;

    // Starts the writer thread, bound to the calling thread's job context.
    PipelinedWriter();
    // Finishes, ignoring any failure not yet reported.
    ~PipelinedWriter();
    PipelinedWriter(const PipelinedWriter &) = delete;
    PipelinedWriter &operator=(const PipelinedWriter &) = delete;

    void enqueue(std::vector<std::byte> data, Destination destination);
    // Waits until every accepted block has been written. Call it before a destination goes away.
    void flush();
    // Flushes and lets the writer thread end; nothing may be enqueued afterwards.
    void finish();

private:
    struct Chunk {
        Destination destination;
        std::vector<std::byte> data;
    };

    void drain();
    // Throws the unreported failure, once. Called with the lock held.
    void reportFailure();
    void waitUntilWritten(std::unique_lock<std::mutex> &lock);

    std::mutex lock_;
    std::condition_variable condition_;
    std::deque<Chunk> queue_;
    // Bytes accepted and not yet written, including the chunk being written.
    std::int64_t buffered_ = 0;
    bool finished_ = false;
    std::exception_ptr failure_;
    std::jthread writer_;
};

} // namespace kestro
