#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// Secrets (UTF-8 strings) filed by account name. Reads never fail: every failure reads as no secret. Writes
// throw CredentialStoreError.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    virtual std::optional<std::string> string(std::string_view account) const = 0;
    // Stores the secret in place of any previous one; none or the empty string deletes it.
    virtual void setString(const std::optional<std::string> &secret, std::string_view account) = 0;
    // The accounts that hold a secret, sorted ascending.
    virtual std::vector<std::string> accounts() const = 0;
};

} // namespace kestro
