#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KestroSupport/CredentialStore.h"
#include "KestroSupport/CredentialStoreError.h"

namespace kestro::testing {

// A keyring that keeps nothing: every write fails with `status` (by default, no secret service answers), and it
// holds no secret to read.
class RefusingCredentialStore : public CredentialStore {
public:
    explicit RefusingCredentialStore(std::int32_t status = KeychainStatus::unavailable) : status_(status) {}

    std::optional<std::string> string(std::string_view) const override { return std::nullopt; }
    void setString(const std::optional<std::string> &, std::string_view) override {
        throw CredentialStoreError::keychain(status_);
    }
    std::vector<std::string> accounts() const override { return {}; }

private:
    std::int32_t status_;
};

} // namespace kestro::testing
