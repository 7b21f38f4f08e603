#pragma once

#include <memory>

#include "KestroSupport/CredentialStore.h"

namespace kestro {

// The protected store, with the login-keychain store taking the writes that the protected one refuses. A copy in
// the fallback wins over the primary's on reads; a successful write never leaves an older copy readable.
class ResilientCredentialStore : public CredentialStore {
public:
    ResilientCredentialStore(std::shared_ptr<CredentialStore> primary, std::shared_ptr<CredentialStore> fallback)
        : primary_(std::move(primary)), fallback_(std::move(fallback)) {}

    std::optional<std::string> string(std::string_view account) const override;
    void setString(const std::optional<std::string> &secret, std::string_view account) override;
    // Both stores' accounts, each once.
    std::vector<std::string> accounts() const override;

private:
    void clearFallbackAfterProtectedWrite(const std::string &secret, std::string_view account);
    void removeEverywhere(std::string_view account);

    std::shared_ptr<CredentialStore> primary_;
    std::shared_ptr<CredentialStore> fallback_;
};

} // namespace kestro
