#pragma once

#include <cstdint>
#include <stdexcept>

#include "KestroSupport/Log.h"

namespace kestro {

// The statuses of keychain operations; the secret service's answers are mapped onto them.
struct KeychainStatus {
    static constexpr std::int32_t success = 0;
    static constexpr std::int32_t itemNotFound = -25300;
    static constexpr std::int32_t unavailable = -25291; // no secret service reachable
    static constexpr std::int32_t locked = -25308;
    static constexpr std::int32_t failed = -2070; // any other refusal
};

class CredentialStoreError : public std::runtime_error {
public:
    static CredentialStoreError keychain(std::int32_t status) { return CredentialStoreError(status); }

    std::int32_t status() const { return status_; }
    bool operator==(const CredentialStoreError &other) const { return status_ == other.status_; }

private:
    explicit CredentialStoreError(std::int32_t status);
    std::int32_t status_;
};

LoggedError loggedError(const CredentialStoreError &error);

} // namespace kestro
