/*
 * Test doubles for what the extension expects of its host: a main loop run by hand, a program
 * launcher and a file manager. The launcher and the file manager record what they are given in
 * public fields, which a test can also set beforehand to choose their answers.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "KestroFinderExtension/FileManagerHost.h"
#include "KestroFinderExtension/MainThreadPoster.h"
#include "KestroFinderExtension/ProgramLauncher.h"

namespace kestro::testing {

// The host's main loop: posted tasks wait until the test runs them.
class ManualMainQueue {
public:
    // May be called from another thread. The poster keeps a pointer to this queue, which must
    // outlive it.
    MainThreadPoster poster() {
        return [this](std::function<void()> task) {
            const std::lock_guard guard(mutex_);
            tasks_.push_back(std::move(task));
            posted_.notify_all();
        };
    }
    // Runs what is queued; false when nothing came within the time limit.
    bool runPosted(std::chrono::seconds limit = std::chrono::minutes(1)) {
        std::deque<std::function<void()>> tasks;
        {
            std::unique_lock lock(mutex_);
            // The predicate also catches tasks posted before the wait began.
            if (!posted_.wait_for(lock, limit, [this] { return !tasks_.empty(); })) {
                return false;
            }
            // The tasks run without the lock, so one may post again; what it posts waits for the
            // next call.
            tasks.swap(tasks_);
        }
        for (auto &task : tasks) {
            task();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

class FakeLauncher final : public ProgramLauncher {
public:
    std::error_code open(const Url &link) override {
        opened.push_back(link);
        return failure;
    }
    std::vector<Url> opened;
    // Returned by each open; the default value means success.
    std::error_code failure;
};

class FakeHost final : public FileManagerHost {
public:
    std::vector<Url> mountedVolumes() const override { return volumes; }
    std::optional<std::set<Url>> watchedDirectories() const override { return watched; }
    void setWatchedDirectories(const std::set<Url> &directories) override {
        watched = directories;
        ++assignments;
    }
    std::vector<Url> volumes;
    std::optional<std::set<Url>> watched;
    // Counts calls, so a test can tell a skipped update from one that set an equal set.
    int assignments = 0;
};

} // namespace kestro::testing
