/*
 * Forwards to the login keychain of one service, offering the account list in a tolerant and a
 * strict form.
 */
#include "KestroSupport/LegacyKeychainCredentialStore.h"

#include "KestroSupport/CredentialStoreError.h"
#include "SecretServiceKeychain.h"

namespace kestro {

std::optional<std::string> LegacyKeychainCredentialStore::string(std::string_view account) const {
    return SecretServiceKeychain::loginKeychain(service_).secret(account);
}

void LegacyKeychainCredentialStore::setString(const std::optional<std::string> &secret, std::string_view account) {
    SecretServiceKeychain::loginKeychain(service_).setSecret(secret, account);
}

std::vector<std::string> LegacyKeychainCredentialStore::accounts() const {
    try {
        return listAccounts();
    } catch (const CredentialStoreError &) {
        // Keychain errors become an empty list; callers that must tell failure from emptiness use
        // `listAccounts`.
        return {};
    }
}

std::vector<std::string> LegacyKeychainCredentialStore::listAccounts() const {
    // No catch here, so a `CredentialStoreError` reaches the caller.
    return SecretServiceKeychain::loginKeychain(service_).listAccounts();
}

} // namespace kestro
