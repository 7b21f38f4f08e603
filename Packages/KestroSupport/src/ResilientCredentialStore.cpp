#include "KestroSupport/ResilientCredentialStore.h"

#include <algorithm>
#include <iterator>

#include "KestroSupport/CredentialStoreError.h"
#include "KestroSupport/Log.h"

namespace kestro {

std::optional<std::string> ResilientCredentialStore::string(std::string_view account) const {
    if (auto secret = fallback_->string(account)) {
        return secret;
    }
    return primary_->string(account);
}

void ResilientCredentialStore::setString(const std::optional<std::string> &secret, std::string_view account) {
    if (!secret || secret->empty()) {
        removeEverywhere(account);
        return;
    }
    try {
        primary_->setString(secret, account);
    } catch (const CredentialStoreError &error) {
        Log::purchase().error("Protected keychain refused a write; keeping it in the login keychain",
                              loggedError(error));
        fallback_->setString(secret, account);
        return;
    }
    clearFallbackAfterProtectedWrite(*secret, account);
}

// Reads prefer the fallback, so an older copy left there would hide the secret just written: when it cannot be
// deleted it is overwritten, and when that fails too the write fails. A copy that cannot be read now may still be
// there and readable later, so only a copy read back as this very secret is left alone.
void ResilientCredentialStore::clearFallbackAfterProtectedWrite(const std::string &secret, std::string_view account) {
    try {
        fallback_->setString(std::nullopt, account);
    } catch (const CredentialStoreError &error) {
        Log::purchase().error("Could not clear the login-keychain copy after a protected write", loggedError(error));
        if (fallback_->string(account) != secret) {
            fallback_->setString(secret, account);
        }
    }
}

void ResilientCredentialStore::removeEverywhere(std::string_view account) {
    std::optional<CredentialStoreError> firstError;
    for (const auto &store : {primary_, fallback_}) {
        try {
            store->setString(std::nullopt, account);
        } catch (const CredentialStoreError &error) {
            if (!firstError) {
                firstError = error;
            }
        }
    }
    if (firstError && (primary_->string(account) || fallback_->string(account))) {
        throw *firstError;
    }
}

std::vector<std::string> ResilientCredentialStore::accounts() const {
    const auto primary = primary_->accounts();
    const auto fallback = fallback_->accounts();
    std::vector<std::string> both;
    std::set_union(primary.begin(), primary.end(), fallback.begin(), fallback.end(), std::back_inserter(both));
    both.erase(std::unique(both.begin(), both.end()), both.end());
    return both;
}

} // namespace kestro
