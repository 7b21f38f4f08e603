/*
 * Keeps secrets in a map for the life of the object, with one lock around each operation and
 * copies handed out, so results stay valid after later changes.
 */
#include "KestroSupport/InMemoryCredentialStore.h"

namespace kestro {

std::optional<std::string> InMemoryCredentialStore::string(std::string_view account) const {
    const std::lock_guard guard(lock_);
    const auto found = values_.find(account);
    return found == values_.end() ? std::nullopt : std::optional(found->second);
}

void InMemoryCredentialStore::setString(const std::optional<std::string> &secret, std::string_view account) {
    const std::lock_guard guard(lock_);
    // An empty secret counts as none: both remove the entry, and removing an unknown account does
    // nothing.
    if (secret && !secret->empty()) {
        values_.insert_or_assign(std::string(account), *secret);
    } else if (const auto found = values_.find(account); found != values_.end()) {
        values_.erase(found);
    }
}

std::vector<std::string> InMemoryCredentialStore::accounts() const {
    const std::lock_guard guard(lock_);
    std::vector<std::string> accounts;
    for (const auto &entry : values_) {
        accounts.push_back(entry.first);
    }
    return accounts;
}

} // namespace kestro
