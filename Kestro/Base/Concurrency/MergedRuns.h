#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include <QThreadPool>

namespace kestro {

// Runs one piece of work on demand, on a thread of its own and never on the shared pool, one run at a time. A
// request made while a run is still waiting to start is that same run, so however often it is asked for, at most one
// more run follows the one under way. The work may take long without holding up anything else; the runner's end
// waits for the run under way.
class MergedRuns {
public:
    explicit MergedRuns(std::function<void()> work) : work_(std::move(work)) { thread_.setMaxThreadCount(1); }
    MergedRuns(const MergedRuns &) = delete;
    MergedRuns &operator=(const MergedRuns &) = delete;

    void request() {
        if (waiting_.exchange(true)) {
            return;
        }
        thread_.start([this] {
            waiting_.store(false);
            work_();
        });
    }

    // Blocks until no run is waiting or under way.
    void waitForDone() { thread_.waitForDone(); }

private:
    std::function<void()> work_;
    std::atomic<bool> waiting_ = false;
    // Last, so that it is the first to go: it waits for the run under way while the work still stands.
    QThreadPool thread_;
};

} // namespace kestro
