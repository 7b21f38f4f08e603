#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kestro::testing {

// Waits for `condition`, for at most a minute: long enough only to tell a hang on a loaded machine, never a measure of
// speed.
inline bool eventually(const std::function<bool()> &condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace kestro::testing
