/*
 * Checks a writer that takes blocks from a producer and hands them to their destinations on a
 * thread of its own. Blocks are queued with enqueue; flush ends one file, waits for its blocks and
 * rethrows its failure, and finish does so for the last file. Promises hold the writer thread back
 * where a test needs a known queue.
 */
#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KestroEngine/JobControl.h"
#include "Safety/PipelinedWriter.h"

namespace kestro {
namespace {

std::vector<std::byte> bytes(const std::string &text) {
    std::vector<std::byte> data;
    for (const char character : text) {
        data.push_back(static_cast<std::byte>(character));
    }
    return data;
}

// A file's contents as the writer thread delivers them.
struct RecordingFile {
    std::mutex lock;
    std::string contents;

    PipelinedWriter::Destination destination() {
        // The function points to this object, which must live until its blocks are written.
        return [this](std::span<const std::byte> block) {
            const std::lock_guard guard(lock);
            for (const std::byte value : block) {
                contents.push_back(static_cast<char>(value));
            }
        };
    }
};

TEST(PipelinedWriterTests, WritesEachFileCompletelyAndInOrder) {
    PipelinedWriter writer;
    RecordingFile first;
    RecordingFile second;
    for (const char *part : {"a", "b", "c"}) {
        writer.enqueue(bytes(part), first.destination());
    }
    writer.flush();
    for (const char *part : {"1", "2"}) {
        writer.enqueue(bytes(part), second.destination());
    }
    writer.finish();
    EXPECT_EQ(first.contents, "abc");
    EXPECT_EQ(second.contents, "12");
}

TEST(PipelinedWriterTests, AFailedWriteFailsOnlyItsOwnFile) {
    PipelinedWriter writer;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    RecordingFile failing;
    // The first write waits for the release, so the failing block and the one behind it are queued
    // before any failure can happen.
    writer.enqueue(bytes("a"), [&](std::span<const std::byte> block) {
        released.wait();
        failing.destination()(block);
    });
    writer.enqueue(bytes("b"), [](std::span<const std::byte>) { throw std::runtime_error("disk full"); });
    writer.enqueue(bytes("c"), failing.destination()); // queued behind the failure: never written
    release.set_value();
    // The flush reports the failure and also clears it, which is why the next file is written
    // normally.
    EXPECT_THROW(writer.flush(), std::runtime_error);
    EXPECT_EQ(failing.contents, "a");

    RecordingFile next;
    writer.enqueue(bytes("next"), next.destination());
    EXPECT_NO_THROW(writer.finish());
    EXPECT_EQ(next.contents, "next");
}

TEST(PipelinedWriterTests, TheProducerWaitsWhileTheLimitIsQueued) {
    PipelinedWriter writer;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> written = 0;
    const auto slowDisk = [&](std::span<const std::byte>) {
        released.wait();
        ++written;
    };
    constexpr std::size_t block = 1024 * 1024;
    // This queues 64 blocks of 1 MiB, which reaches the limit. A block counts until its write has
    // ended, so the one held by the writer thread makes no room.
    for (std::int64_t queued = 0; queued < PipelinedWriter::maximumBuffered; queued += block) {
        writer.enqueue(std::vector<std::byte>(block), slowDisk);
    }
    std::atomic<bool> accepted = false;
    std::thread producer([&] {
        writer.enqueue(std::vector<std::byte>(block), slowDisk);
        accepted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(accepted);
    release.set_value();
    producer.join();
    EXPECT_TRUE(accepted);
    // The producer can only get in once a write has ended and made room.
    EXPECT_GE(written, 1);
    writer.finish();
    // 64 blocks from the loop and one from the producer.
    EXPECT_EQ(written, 65);
}

TEST(PipelinedWriterTests, TheWriterThreadRunsInTheJobsContext) {
    JobControl control;
    std::stop_source stop;
    // The scope is opened before the writer is built, so the job's context is already current on
    // this thread when the writer starts.
    const JobControl::Scope scope({&control, stop.get_token()});
    PipelinedWriter writer;
    JobControl *seen = nullptr;
    writer.enqueue(bytes("x"), [&](std::span<const std::byte>) { seen = JobControl::current().control; });
    writer.finish();
    EXPECT_EQ(seen, &control);
}

} // namespace
} // namespace kestro
