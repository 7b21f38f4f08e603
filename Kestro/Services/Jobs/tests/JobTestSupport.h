#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QTest>

#include "Base/Concurrency/SpawnOnMain.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/ListResult.h"
#include "Services/Jobs/JobQueue.h"

namespace kestro::testing {

// Work that holds its job until the test opens the gate, honouring pause and cancel at its checkpoints.
class Gate {
public:
    JobQueue::Work work(JobOutcome outcome = JobOutcome::extracted({})) {
        return [this, outcome]() -> JobOutcome {
            started_ = true;
            {
                std::unique_lock guard(lock_);
                opened_.wait(guard, JobControl::current().stopToken, [&] { return open_; });
            }
            JobControl::checkpointArchive();
            return outcome;
        };
    }
    void open() {
        const std::scoped_lock guard(lock_);
        open_ = true;
        opened_.notify_all();
    }
    bool started() const { return started_; }

private:
    std::mutex lock_;
    std::condition_variable_any opened_;
    bool open_ = false;
    std::atomic<bool> started_ = false;
};

// Awaits a job's result from a main-thread task, as a flow would.
class ResultProbe {
public:
    ResultProbe(JobQueue &queue, const Uuid &id) {
        spawnOnMain([this, &queue, id]() -> QCoro::Task<> { result_.emplace(co_await queue.result(id)); });
    }
    // Waits for the answer through the event loop.
    const JobQueue::Result &wait() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return result_.has_value(); }, 30000));
        return *result_;
    }
    bool arrived() const { return result_.has_value(); }

private:
    std::optional<JobQueue::Result> result_;
};

// A job's result without spelling out every field.
inline JobResult jobResult(std::int64_t succeeded, std::vector<EntryFailure> failures = {},
                           std::vector<EntrySkip> skipped = {}, std::vector<Url> outputs = {}) {
    JobResult result;
    result.succeededEntries = succeeded;
    result.failures = std::move(failures);
    result.skipped = std::move(skipped);
    result.outputURLs = std::move(outputs);
    return result;
}

// The listing of `archive` with these entries and nothing else.
inline ListResult listingOf(const Url &archive, std::vector<ArchiveEntry> entries = {}) {
    return ListResult{.source = ArchiveSource({archive}, std::nullopt),
                      .format = std::nullopt,
                      .engineFormatName = "",
                      .tree = EntryTree(std::move(entries)),
                      .encodingVerdict = {}};
}

inline SharedListing sharedListingOf(const Url &archive, std::vector<ArchiveEntry> entries = {}) {
    return std::make_shared<const ListResult>(listingOf(archive, std::move(entries)));
}

inline bool isError(const JobQueue::Result &result, const ArchiveError &error) {
    return result.error() != nullptr && *result.error() == error;
}

} // namespace kestro::testing
