#pragma once

#include <atomic>
#include <functional>
#include <utility>

namespace kestro {

// Stands for access to a path while a job uses it. The holder calls `stopAccess()` exactly once when done;
// destroying the token ends nothing.
class FileAccessToken {
public:
    // A token with nothing to end.
    FileAccessToken() = default;
    // `stop` must be callable from any thread.
    explicit FileAccessToken(std::function<void()> stop) : stop_(std::move(stop)) {}

    // Ends the access once: a second call, also from another thread at the same time, does nothing.
    void stopAccess() const {
        if (stop_ && !stopped_.exchange(true)) {
            stop_();
        }
    }

private:
    std::function<void()> stop_;
    mutable std::atomic<bool> stopped_ = false;
};

} // namespace kestro
