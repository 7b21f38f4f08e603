#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "KestroSupport/InMemoryCredentialStore.h"

namespace kestro::testing {

// A keyring that, while held, makes every read and write wait, as one does on its unlock prompt: until the test
// releases it, or half a minute has passed, so that a caller on the test's own thread never hangs the test. It
// starts held.
class WaitingCredentialStore : public InMemoryCredentialStore {
public:
    std::optional<std::string> string(std::string_view account) const override {
        waitWhileHeld();
        return InMemoryCredentialStore::string(account);
    }

    void setString(const std::optional<std::string> &secret, std::string_view account) override {
        waitWhileHeld();
        InMemoryCredentialStore::setString(secret, account);
    }

    bool isWaiting() const {
        const std::lock_guard guard(lock_);
        return waiting_;
    }

    void hold() {
        const std::lock_guard guard(lock_);
        held_ = true;
    }

    void release() {
        const std::lock_guard guard(lock_);
        held_ = false;
        released_.notify_all();
    }

private:
    void waitWhileHeld() const {
        std::unique_lock lock(lock_);
        waiting_ = true;
        released_.wait_for(lock, std::chrono::seconds(30), [this] { return !held_; });
        waiting_ = false;
    }

    mutable std::mutex lock_;
    mutable std::condition_variable released_;
    mutable bool waiting_ = false;
    bool held_ = true;
};

} // namespace kestro::testing
