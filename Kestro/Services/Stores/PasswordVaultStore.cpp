/*
 * Keeps the vault's entries in memory and in a file, and their passwords in the credential store.
 * Apart from `add`, which calls the credential store directly, the operations that need it hand a
 * lambda to the serial keyring thread and await the answer. Such a lambda gets copies of the ids
 * and texts it needs, because `entries_` belongs to the store's own thread. Changes to the entries
 * are made on a copy of the list, pass through `setEntries`, which signals, and are then saved.
 */
#include "Services/Stores/PasswordVaultStore.h"

#include <algorithm>
#include <utility>
#include <variant>

#include <QPointer>

#include <QCoro/QCoroFuture>

#include "KestroCore/L10n.h"
#include "KestroSupport/CredentialStoreError.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/Text.h"

namespace kestro {
namespace {

// Whether `a` is tried before `b`.
bool comesFirst(const VaultEntry &a, const VaultEntry &b) {
    if (a.lastUsedAt && b.lastUsedAt) {
        return *a.lastUsedAt > *b.lastUsedAt;
    }
    // Exactly one of the two has been used here, and it goes first: `a` used and `b` unused gives
    // true, whatever their creation dates.
    if (a.lastUsedAt || b.lastUsedAt) {
        return a.lastUsedAt.has_value();
    }
    return a.createdAt > b.createdAt;
}

} // namespace

PasswordVaultStore::PasswordVaultStore(const Url &container, ConfigurationPublisher &publisher,
                                       CredentialStore &credentials, QObject *parent)
    : QObject(parent), file_("vault.json", container, publisher, true), credentials_(credentials) {
    auto loaded = file_.file().load();
    if (auto *value = std::get_if<LoadedJSON<VaultFile>>(&loaded)) {
        entries_ = std::move(value->value.entries);
    } else if (std::holds_alternative<CorruptJSON>(loaded)) {
        Log::config().warning("vault.json was corrupt; defaults restored (Keychain items untouched)");
    }
}

// Depends on the id alone, which lets the lambdas on the keyring thread call it without touching
// the store.
std::string PasswordVaultStore::account(const Uuid &id) {
    return "vault." + id.text();
}

std::vector<VaultEntry> PasswordVaultStore::ordered() const {
    auto sorted = entries_;
    std::ranges::stable_sort(sorted, comesFirst);
    return sorted;
}

// Compares the password with the secret of each id in turn and stores it under a new random id
// only when none matches. It is static and uses no member, so `addInBackground` can run it on the
// keyring thread; making or updating the entry is left to `record`.
PasswordVaultStore::Kept PasswordVaultStore::keep(CredentialStore &credentials, const std::string &password,
                                                  const std::vector<Uuid> &ids) {
    // Both sides are compared in Unicode normal form C, so an é typed as one code point matches
    // one stored as e with a combining accent. A new password is still stored just as it was
    // given.
    const auto wanted = text::nfc(password);
    for (const auto &id : ids) {
        const auto stored = credentials.string(account(id));
        if (stored && text::nfc(*stored) == wanted) {
            return {id, false};
        }
    }
    const Kept kept{Uuid::random(), true};
    // When this throws, no entry has been made yet, so the list never gains one for a password
    // that was not kept.
    credentials.setString(password, account(kept.id));
    return kept;
}

std::vector<Uuid> PasswordVaultStore::ids() const {
    std::vector<Uuid> ids;
    for (const auto &entry : entries_) {
        ids.push_back(entry.id);
    }
    return ids;
}

std::optional<VaultEntry> PasswordVaultStore::record(const Kept &kept, const std::string &note) {
    if (kept.isNew) {
        VaultEntry added{.id = kept.id, .note = note, .createdAt = now(), .lastUsedAt = std::nullopt};
        auto entries = entries_;
        entries.push_back(added);
        setEntries(std::move(entries));
        save();
        return added;
    }
    const auto existing = std::ranges::find(entries_, kept.id, &VaultEntry::id);
    // For `addInBackground` the list may have changed between the keyring's answer and this
    // lookup; the empty result tells it to ask again.
    if (existing == entries_.end()) {
        return std::nullopt;
    }
    update(kept.id, note.empty() ? existing->note : note);
    // `update` may have replaced the whole list, which invalidates `existing`, so the entry is
    // looked up afresh.
    return *std::ranges::find(entries_, kept.id, &VaultEntry::id);
}

// Does the keyring part on the calling thread and returns only when the credential store has
// answered.
std::optional<VaultEntry> PasswordVaultStore::add(const std::string &password, const std::string &note) {
    if (password.empty()) {
        return std::nullopt;
    }
    try {
        return record(keep(credentials_, password, ids()), note);
    } catch (const CredentialStoreError &error) {
        Log::config().error("Vault: could not store a password", loggedError(error));
        throw;
    }
}

// The texts are taken by value because the coroutine still reads them after a suspension, when the
// caller's own strings may be gone.
QCoro::Task<PasswordVaultStore::Saved> PasswordVaultStore::addInBackground(std::string password, std::string note) {
    if (password.empty()) {
        co_return Saved{};
    }
    const QPointer<PasswordVaultStore> self(this);
    // Another round is needed only when the matching entry was removed during the wait. It takes a
    // fresh list of ids, so the password is then found under another entry or stored anew.
    for (;;) {
        // Started in its own statement: GCC mishandles a lambda temporary inside a co_await expression.
        auto kept = keyring_.run([&credentials = credentials_, password, ids = ids()]() -> std::variant<Kept, Saved> {
            // The failure travels back as a value, so logging it and answering the caller happen
            // after the wait, in the coroutine itself.
            try {
                return keep(credentials, password, ids);
            } catch (const CredentialStoreError &error) {
                return Saved{std::nullopt, error};
            }
        });
        const auto answer = co_await kept;
        // Comes before any use of a member, since the store may have been destroyed while the
        // coroutine was suspended.
        if (!self) {
            co_return Saved{};
        }
        if (const auto *failed = std::get_if<Saved>(&answer)) {
            Log::config().error("Vault: could not store a password", loggedError(*failed->failure));
            co_return *failed;
        }
        // The entry that held the password may have been removed meanwhile, and its secret with it.
        if (auto entry = record(std::get<Kept>(answer), note)) {
            co_return Saved{std::move(entry), std::nullopt};
        }
    }
}

void PasswordVaultStore::runOnKeyringThread(std::function<void()> work) {
    keyring_.run(std::move(work));
}

std::string PasswordVaultStore::saveFailureText(const CredentialStoreError &error) {
    // A status other than the two below reads as refused. The text found for the reason then fills
    // the %@ of the outer message.
    const char *reason = "settings.vault.saveFailed.refused";
    if (error.status() == KeychainStatus::unavailable) {
        reason = "settings.vault.saveFailed.unavailable";
    } else if (error.status() == KeychainStatus::locked) {
        reason = "settings.vault.saveFailed.locked";
    }
    return L10n::format("settings.vault.saveFailed %@", {L10n::string(reason)});
}

void PasswordVaultStore::markUsed(const Uuid &id, Date date) {
    changeEntry(id, [&](VaultEntry &entry) { entry.lastUsedAt = date; });
}

void PasswordVaultStore::update(const Uuid &id, const std::string &note) {
    changeEntry(id, [&](VaultEntry &entry) { entry.note = note; });
}

QCoro::Task<> PasswordVaultStore::remove(Uuid id) {
    const QPointer<PasswordVaultStore> self(this);
    auto deleting = keyring_.run([&credentials = credentials_, id]() -> std::optional<CredentialStoreError> {
        try {
            // Setting no value is what deletes the secret.
            credentials.setString(std::nullopt, account(id));
            return std::nullopt;
        } catch (const CredentialStoreError &error) {
            return error;
        }
    });
    const auto failure = co_await deleting;
    if (failure) {
        // The entry goes all the same; the log is the only trace of the secret left behind.
        Log::config().error("Vault: could not delete the password of " + account(id), loggedError(*failure));
    }
    if (!self) {
        co_return;
    }
    // Copied only after the wait, so entries added or changed in the meantime are kept.
    auto entries = entries_;
    std::erase_if(entries, [&](const VaultEntry &candidate) { return candidate.id == id; });
    setEntries(std::move(entries));
    save();
}

// Works out the order before the keyring thread takes over, as `ordered` reads `entries_`. Nothing
// of the store is used after the wait, so there is no check that it still exists.
QCoro::Task<std::vector<PasswordVaultStore::Candidate>> PasswordVaultStore::candidates() {
    std::vector<Uuid> order;
    for (const auto &entry : ordered()) {
        order.push_back(entry.id);
    }
    auto reading = keyring_.run([&credentials = credentials_, order] {
        std::vector<Candidate> candidates;
        for (const auto &id : order) {
            // An entry without a stored secret is left out, so the result can be shorter than
            // `order`.
            if (auto stored = credentials.string(account(id))) {
                candidates.push_back({id, std::move(*stored)});
            }
        }
        return candidates;
    });
    co_return co_await reading;
}

QCoro::Task<std::optional<std::string>> PasswordVaultStore::password(Uuid id) {
    auto reading = keyring_.run([&credentials = credentials_, id] { return credentials.string(account(id)); });
    co_return co_await reading;
}

void PasswordVaultStore::setEntries(std::vector<VaultEntry> entries) {
    // An equal list raises no signal; `changeEntry` and `remove` still save after it.
    if (entries == entries_) {
        return;
    }
    entries_ = std::move(entries);
    Q_EMIT entriesChanged();
}

void PasswordVaultStore::changeEntry(const Uuid &id, const std::function<void(VaultEntry &)> &change) {
    auto entries = entries_;
    const auto found = std::ranges::find(entries, id, &VaultEntry::id);
    if (found == entries.end()) {
        return;
    }
    // `entries_` is still untouched here, which matters because the note that `record` passes to
    // `update` can refer to a string inside it.
    change(*found);
    setEntries(std::move(entries));
    save();
}

// Writes the whole list under the current schema version, whichever version the loaded file had.
void PasswordVaultStore::save() const {
    file_.save(VaultFile{.schemaVersion = VaultFile::currentSchemaVersion, .entries = entries_});
}

} // namespace kestro
