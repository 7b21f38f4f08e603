#pragma once

#include <map>
#include <mutex>

#include "KestroSupport/CredentialStore.h"

namespace kestro {

// Secrets in a map, for tests and modes that must not touch the keychain. Safe for concurrent use; never fails.
class InMemoryCredentialStore : public CredentialStore {
public:
    std::optional<std::string> string(std::string_view account) const override;
    void setString(const std::optional<std::string> &secret, std::string_view account) override;
    std::vector<std::string> accounts() const override;

private:
    mutable std::mutex lock_;
    std::map<std::string, std::string, std::less<>> values_;
};

} // namespace kestro
