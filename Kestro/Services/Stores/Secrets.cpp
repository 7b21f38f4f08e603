/*
 * Copies the service's items from the legacy credential store into the current one. The overload
 * without parameters builds both stores and passes them on, with a way to list the old accounts,
 * to the one that does the work and logs the outcome.
 */
#include "Services/Stores/Secrets.h"

#include <string>

#include "KestroSupport/AppGroup.h"
#include "KestroSupport/CredentialStoreError.h"
#include "KestroSupport/KeychainCredentialStore.h"
#include "KestroSupport/LegacyKeychainCredentialStore.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/SecretsMigration.h"

namespace kestro::Secrets {

void migrateLegacyItems() {
    LegacyKeychainCredentialStore legacy{std::string(service)};
    KeychainCredentialStore target{std::string(service), std::string(AppGroup::identifier)};
    migrateLegacyItems([&] { return legacy.listAccounts(); }, legacy, target);
}

void migrateLegacyItems(const std::function<std::vector<std::string>()> &listLegacyAccounts, CredentialStore &legacy,
                        CredentialStore &target) {
    const auto prefix = "Keychain migration (" + std::string(service) + ")";
    try {
        // An empty list ends the call without a migration or a log line.
        if (listLegacyAccounts().empty()) {
            return;
        }
    } catch (const CredentialStoreError &) {
        // A failed listing is kept apart from an empty one: it leaves a warning, and nothing is
        // copied in this run.
        Log::app().warning(prefix + " could not read the login keychain; retrying next launch");
        return;
    }
    const auto report = SecretsMigration::migrate(legacy, target);
    Log::app().info(prefix + ": copied " + std::to_string(report.copied) + " skipped " +
                    std::to_string(report.skipped) + " failed " + std::to_string(report.failed));
}

} // namespace kestro::Secrets
