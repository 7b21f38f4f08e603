#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Services/FileAccess/FileAccessToken.h"

namespace kestro {

// The file access a flow obtained for its job. Each token is stopped once, in order, when the flow is done with
// it: at `release()` or, on every other way out, when the grant is destroyed.
class AccessGrant {
public:
    AccessGrant() = default;
    explicit AccessGrant(std::vector<std::shared_ptr<FileAccessToken>> tokens) : tokens_(std::move(tokens)) {}
    AccessGrant(AccessGrant &&other) noexcept : tokens_(std::exchange(other.tokens_, {})) {}
    AccessGrant &operator=(AccessGrant &&other) noexcept {
        if (this != &other) {
            release();
            tokens_ = std::exchange(other.tokens_, {});
        }
        return *this;
    }
    AccessGrant(const AccessGrant &) = delete;
    AccessGrant &operator=(const AccessGrant &) = delete;
    ~AccessGrant() { release(); }

    std::size_t size() const { return tokens_.size(); }

    void release() {
        for (const auto &token : std::exchange(tokens_, {})) {
            token->stopAccess();
        }
    }

private:
    std::vector<std::shared_ptr<FileAccessToken>> tokens_;
};

} // namespace kestro
