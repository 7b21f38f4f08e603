#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include <QCoro/QCoroTask>

#include "Base/Concurrency/SerialThread.h"
#include "KestroSupport/CredentialStore.h"
#include "KestroSupport/CredentialStoreError.h"
#include "KestroSupport/Date.h"
#include "KestroSupport/Url.h"
#include "KestroSupport/Uuid.h"
#include "Services/Stores/ConfigurationFile.h"
#include "Services/Stores/VaultFile.h"

namespace kestro {

// The saved archive passwords. Their metadata lives in "vault.json"; each password lives only in the credential
// store under the account "vault.<id>". No password is held in memory: every operation that needs one reads the
// credential store again, so callers should ask for passwords only when they use them.
class PasswordVaultStore : public QObject {
    Q_OBJECT

public:
    struct Candidate {
        Uuid id;
        std::string password;
        bool operator==(const Candidate &) const = default;
    };

    // What saving a password came to: the entry that holds it (none for an empty password), or why the credential
    // store kept nothing.
    struct Saved {
        std::optional<VaultEntry> entry;
        std::optional<CredentialStoreError> failure;
    };

    // `publisher` and `credentials` must outlive the store. Loads "vault.json"; writes nothing.
    PasswordVaultStore(const Url &container, ConfigurationPublisher &publisher, CredentialStore &credentials,
                       QObject *parent = nullptr);

    static std::string account(const Uuid &id);

    // In stored (insertion) order.
    const std::vector<VaultEntry> &entries() const { return entries_; }
    // Recently used first, most recent first; then never used ones, newest first. Ties keep stored order.
    std::vector<VaultEntry> ordered() const;

    // Returns the entry that now holds the password: an existing one that already stored it (its note replaced by a
    // non-empty `note`), or a new one. None for an empty password; throws CredentialStoreError when the credential
    // store does not keep it.
    std::optional<VaultEntry> add(const std::string &password, const std::string &note);
    // As `add`, with the credential store's part on the vault's keyring thread, so that a keyring waiting on an
    // unlock prompt holds up no window; the entries change on the store's thread once it has answered. Nothing when
    // the store is gone by then.
    QCoro::Task<Saved> addInBackground(std::string password, std::string note);
    // Runs `work` on the vault's keyring thread, after the keyring calls asked for there before it and before those
    // asked for after.
    void runOnKeyringThread(std::function<void()> work);
    // What the user reads when `add` failed: that the password was not saved, and why.
    static std::string saveFailureText(const CredentialStoreError &error);
    void markUsed(const Uuid &id, Date date);
    void update(const Uuid &id, const std::string &note);
    // Deletes the entry's secret on the vault's keyring thread, then forgets the entry: until the keyring has
    // answered, the entry is still listed. An entry whose secret cannot be deleted is still forgotten.
    QCoro::Task<> remove(Uuid id);

    // The passwords to try, in `ordered()` order, without the entries whose secret cannot be read; read on the
    // vault's keyring thread, so that a keyring waiting on an unlock prompt holds up no window.
    QCoro::Task<std::vector<Candidate>> candidates();
    // One entry's password, read from the credential store at the time of the call, on the vault's keyring thread.
    QCoro::Task<std::optional<std::string>> password(Uuid id);

Q_SIGNALS:
    void entriesChanged();

private:
    // The credential store's answer to an add: the entry whose secret already was the password, or the new id that
    // now holds it.
    struct Kept {
        Uuid id;
        bool isNew = false;
    };
    static Kept keep(CredentialStore &credentials, const std::string &password, const std::vector<Uuid> &ids);
    std::vector<Uuid> ids() const;
    // The entry that holds the kept password, its note replaced by a non-empty `note`; none when the entry that held
    // it was removed meanwhile.
    std::optional<VaultEntry> record(const Kept &kept, const std::string &note);
    void setEntries(std::vector<VaultEntry> entries);
    // Applies the change to the first entry with the id and saves; does nothing when no entry has it.
    void changeEntry(const Uuid &id, const std::function<void(VaultEntry &)> &change);
    void save() const;

    ConfigurationFile<VaultFile> file_;
    CredentialStore &credentials_;
    std::vector<VaultEntry> entries_;
    // Last, so that it is the first to go: it waits for the keyring calls under way while the store still stands.
    SerialThread keyring_;
};

} // namespace kestro
