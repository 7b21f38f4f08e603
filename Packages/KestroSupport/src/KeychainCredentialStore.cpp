/*
 * Forwards each call to the protected keychain for this service and access group, asking for that
 * keychain anew each time.
 */
#include "KestroSupport/KeychainCredentialStore.h"

#include "KestroSupport/CredentialStoreError.h"
#include "SecretServiceKeychain.h"

namespace kestro {

std::optional<std::string> KeychainCredentialStore::string(std::string_view account) const {
    return SecretServiceKeychain::protectedKeychain(service_, accessGroup_).secret(account);
}

void KeychainCredentialStore::setString(const std::optional<std::string> &secret, std::string_view account) {
    SecretServiceKeychain::protectedKeychain(service_, accessGroup_).setSecret(secret, account);
}

std::vector<std::string> KeychainCredentialStore::accounts() const {
    try {
        return SecretServiceKeychain::protectedKeychain(service_, accessGroup_).listAccounts();
    } catch (const CredentialStoreError &) {
        // A failed listing looks like an empty one here, whereas `string` and `setString` let the
        // same error through.
        return {};
    }
}

} // namespace kestro
