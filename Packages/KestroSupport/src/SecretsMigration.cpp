#include "KestroSupport/SecretsMigration.h"

#include "KestroSupport/CredentialStoreError.h"

namespace kestro {
namespace {

bool tryWrite(CredentialStore &store, const std::optional<std::string> &secret, const std::string &account) {
    try {
        store.setString(secret, account);
        return true;
    } catch (const CredentialStoreError &) {
        return false;
    }
}

} // namespace

SecretsMigration::Report SecretsMigration::migrate(CredentialStore &source, CredentialStore &target) {
    Report report;
    for (const auto &account : source.accounts()) {
        const auto secret = source.string(account);
        if (!secret || secret->empty()) {
            continue;
        }
        if (target.string(account) == secret) {
            ++report.skipped;
        } else if (tryWrite(target, secret, account) && target.string(account) == secret) {
            ++report.copied;
        } else {
            ++report.failed; // the source keeps its copy
            continue;
        }
        if (!tryWrite(source, std::nullopt, account)) {
            ++report.failed;
            continue;
        }
        // Deleting the source's copy can take the target's with it where both stores see the same item.
        if (target.string(account) != secret) {
            ++(tryWrite(target, secret, account) ? report.rewritten : report.failed);
        }
    }
    return report;
}

} // namespace kestro
