#pragma once

#include <string>

#include "KestroSupport/CredentialStore.h"

namespace kestro {

// Secrets in the login keychain: items of the user's secret service filed under service and account, apart from
// the protected keychain's. Holds no state; constructing it touches nothing.
class LegacyKeychainCredentialStore : public CredentialStore {
public:
    explicit LegacyKeychainCredentialStore(std::string service) : service_(std::move(service)) {}

    const std::string &service() const { return service_; }

    std::optional<std::string> string(std::string_view account) const override;
    void setString(const std::optional<std::string> &secret, std::string_view account) override;
    // The empty list when listing fails.
    std::vector<std::string> accounts() const override;
    // Like `accounts`, but throws CredentialStoreError when listing fails.
    std::vector<std::string> listAccounts() const;

private:
    std::string service_;
};

} // namespace kestro
