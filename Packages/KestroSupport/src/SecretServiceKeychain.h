#pragma once

#include <libsecret/secret.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// Password items of one schema in the user's default secret-service collection, filed by account under fixed
// attributes. Every answer of the service is mapped onto a KeychainStatus.
class SecretServiceKeychain {
public:
    using Attributes = std::map<std::string, std::string>;

    // The protected keychain's items carry service, account and access group; the login keychain's service and
    // account, under a schema of their own so that the two never match each other's items.
    static SecretServiceKeychain protectedKeychain(const std::string &service, const std::string &accessGroup);
    static SecretServiceKeychain loginKeychain(const std::string &service);

    // None for a missing item, for any failure and for data that is not UTF-8.
    std::optional<std::string> secret(std::string_view account) const;
    // Replaces the item in place, so a refused write leaves the previous secret as it was; none or the empty
    // string deletes it. Throws CredentialStoreError; a missing item is no failure.
    void setSecret(const std::optional<std::string> &secret, std::string_view account) const;
    // Sorted ascending. Throws CredentialStoreError.
    std::vector<std::string> listAccounts() const;

private:
    SecretServiceKeychain(const SecretSchema &schema, Attributes fixed) : schema_(schema), fixed_(std::move(fixed)) {}
    Attributes attributesFor(std::string_view account) const;

    const SecretSchema &schema_;
    Attributes fixed_;
};

} // namespace kestro
