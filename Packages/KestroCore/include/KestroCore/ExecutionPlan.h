#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestro {

// How much parallelism one job may use, with a localised explanation for the user.
class ExecutionPlan {
public:
    enum class IOStrategy { sequential, pipelined };

    // Job and entry concurrency are raised to at least 1.
    ExecutionPlan(std::optional<std::int64_t> encoderThreads, std::int64_t concurrentJobs,
                  std::int64_t concurrentEntries, IOStrategy ioStrategy, std::string rationale);

    // Absent when the job cannot use encoder threads.
    std::optional<std::int64_t> encoderThreads() const { return encoderThreads_; }
    std::int64_t concurrentJobs() const { return concurrentJobs_; }
    std::int64_t concurrentEntries() const { return concurrentEntries_; }
    IOStrategy ioStrategy() const { return ioStrategy_; }
    const std::string &rationale() const { return rationale_; }

    friend bool operator==(const ExecutionPlan &, const ExecutionPlan &) = default;

private:
    std::optional<std::int64_t> encoderThreads_;
    std::int64_t concurrentJobs_;
    std::int64_t concurrentEntries_;
    IOStrategy ioStrategy_;
    std::string rationale_;
};

} // namespace kestro
