#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "KestroSupport/CredentialStore.h"

namespace kestro::Secrets {

// The keychain service that holds the vault's passwords.
inline constexpr std::string_view service = "com.tavmir.kestro";

// Moves the service's items from the login keychain into the protected keychain. Runs at every start on the vault's
// keyring thread, before the vault's own calls there; a start after a complete migration finds nothing to do. Never
// throws.
void migrateLegacyItems();

// The migration itself: `listLegacyAccounts` lists the accounts of `legacy` and throws CredentialStoreError when
// it cannot, in which case nothing is moved until the next start.
void migrateLegacyItems(const std::function<std::vector<std::string>()> &listLegacyAccounts, CredentialStore &legacy,
                        CredentialStore &target);

} // namespace kestro::Secrets
