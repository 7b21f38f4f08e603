#pragma once

#include <string>

#include "KestroSupport/CredentialStore.h"

namespace kestro {

// Secrets in the protected keychain: items of the user's secret service filed under service, account and access
// group. Holds no state; constructing it touches nothing.
class KeychainCredentialStore : public CredentialStore {
public:
    KeychainCredentialStore(std::string service, std::string accessGroup)
        : service_(std::move(service)), accessGroup_(std::move(accessGroup)) {}

    const std::string &service() const { return service_; }
    const std::string &accessGroup() const { return accessGroup_; }

    std::optional<std::string> string(std::string_view account) const override;
    void setString(const std::optional<std::string> &secret, std::string_view account) override;
    std::vector<std::string> accounts() const override;

private:
    std::string service_;
    std::string accessGroup_;
};

} // namespace kestro
