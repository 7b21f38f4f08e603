/*
 * Hands blocks from the extracting thread to a writer thread through a queue under one mutex and
 * one condition variable. `drain` writes each chunk with the lock released, while `flush` and
 * `finish` wait for `buffered_` to reach zero. A failure caught there is stored and rethrown on
 * the extracting thread.
 */
#include "PipelinedWriter.h"

#include <utility>

#include "KestroEngine/JobControl.h"

namespace kestro {

PipelinedWriter::PipelinedWriter() {
    writer_ = std::jthread([this, context = JobControl::current()] {
        const JobControl::Scope scope(context);
        drain();
    });
}

PipelinedWriter::~PipelinedWriter() {
    try {
        finish();
    } catch (...) { // the owner has already given up on whatever failed
    }
}

void PipelinedWriter::enqueue(std::vector<std::byte> data, Destination destination) {
    std::unique_lock lock(lock_);
    reportFailure();
    // Room is tested before the block is added, so the limit can be passed: with 63 MiB waiting, a
    // 10 MiB block is taken at once.
    condition_.wait(lock, [this] { return buffered_ < maximumBuffered || failure_; });
    reportFailure();
    buffered_ += static_cast<std::int64_t>(data.size());
    queue_.push_back(Chunk{std::move(destination), std::move(data)});
    condition_.notify_all();
}

void PipelinedWriter::flush() {
    std::unique_lock lock(lock_);
    waitUntilWritten(lock);
}

void PipelinedWriter::finish() {
    std::unique_lock lock(lock_);
    // Set before the wait, so that the writer thread ends even when the wait throws.
    finished_ = true;
    condition_.notify_all();
    waitUntilWritten(lock);
}

void PipelinedWriter::waitUntilWritten(std::unique_lock<std::mutex> &lock) {
    condition_.wait(lock, [this] { return buffered_ == 0 || failure_; });
    reportFailure();
}

void PipelinedWriter::reportFailure() {
    if (failure_) {
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
}

void PipelinedWriter::drain() {
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock lock(lock_);
            condition_.wait(lock, [this] { return !queue_.empty() || finished_; });
            // The queue is tested rather than `finished_`, so blocks still queued at the end are
            // written first.
            if (queue_.empty()) {
                return;
            }
            chunk = std::move(queue_.front());
            queue_.pop_front();
        }
        std::exception_ptr failure;
        try {
            chunk.destination(chunk.data);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(lock_);
        buffered_ -= static_cast<std::int64_t>(chunk.data.size());
        if (failure) {
            failure_ = failure;
            queue_.clear();
            // The dropped blocks' bytes would otherwise never be subtracted, and a later `flush`
            // would wait forever.
            buffered_ = 0;
        }
        condition_.notify_all();
    }
}

} // namespace kestro
