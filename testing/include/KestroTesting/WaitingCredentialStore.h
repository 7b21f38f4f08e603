#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "KestroSupport/InMemoryCredentialStore.h"

namespace kestro::testing {

// A keyring that waits before it keeps a secret, as one does on its unlock prompt: until the test releases it, or
// half a minute has passed, so that a caller on the test's own thread never hangs the test.
class WaitingCredentialStore : public InMemoryCredentialStore {
public:
    void setString(const std::optional<std::string> &secret, std::string_view account) override {
        {
            std::unique_lock lock(lock_);
            waiting_ = true;
            released_.wait_for(lock, std::chrono::seconds(30), [this] { return isReleased_; });
            waiting_ = false;
        }
        InMemoryCredentialStore::setString(secret, account);
    }

    bool isWaiting() const {
        const std::lock_guard guard(lock_);
        return waiting_;
    }

    void release() {
        const std::lock_guard guard(lock_);
        isReleased_ = true;
        released_.notify_all();
    }

private:
    mutable std::mutex lock_;
    std::condition_variable released_;
    bool waiting_ = false;
    bool isReleased_ = false;
};

} // namespace kestro::testing
