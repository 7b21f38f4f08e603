/*
 * Exercises a password vault that is split in two: vault.json holds ids, notes and dates, while
 * the passwords lie in a credential store under "vault." plus the entry's id. A test seeds both
 * halves, opens a store on them, changes it, and then looks at the memory, the file, the
 * credentials and the log separately, because the halves can drift apart. Secrets that a test
 * needs must be seeded before writes are refused. The last test covers copying older credential
 * items into a new store.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <QSignalSpy>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "KestroSupport/CredentialStoreError.h"
#include "KestroSupport/InMemoryCredentialStore.h"
#include "KestroSupport/Log.h"
#include "Services/Stores/PasswordVaultStore.h"
#include "Services/Stores/Secrets.h"
#include "StoreTestSupport.h"

namespace kestro {
namespace {

using testing::StoreEnvironment;

// The ids differ in their last digit alone, which entryText() also uses as the note, so a note
// such as "2" identifies idB in the expectations.
const std::string idA = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string idB = "AAAAAAAA-0000-4000-8000-000000000002";
const std::string idC = "AAAAAAAA-0000-4000-8000-000000000003";
const std::string idD = "AAAAAAAA-0000-4000-8000-000000000004";

// The text must be a valid UUID, since the parse result is dereferenced without a check.
Uuid uuid(const std::string &text) {
    return *Uuid::parse(text);
}

// Counts reads and can refuse writes, as a locked keyring would.
class ScriptedCredentialStore : public InMemoryCredentialStore {
public:
    // Deleting goes through setString() as well, with an empty optional, so this flag refuses
    // removals too.
    bool refusesWrites = false;
    // Mutable because string() is const and still has to count. Direct lookups by a test count as
    // well.
    mutable int reads = 0;

    std::optional<std::string> string(std::string_view account) const override {
        ++reads;
        return InMemoryCredentialStore::string(account);
    }
    void setString(const std::optional<std::string> &secret, std::string_view account) override {
        if (refusesWrites) {
            // Thrown before the base class is reached, so a refused write leaves the earlier
            // secret as it was.
            throw CredentialStoreError::keychain(KeychainStatus::locked);
        }
        InMemoryCredentialStore::setString(secret, account);
    }
};

struct Vault {
    StoreEnvironment environment;
    ScriptedCredentialStore credentials;

    explicit Vault(const std::string &fileText = {}) {
        // Empty text means no file at all, which is how a first start looks; an empty vault.json
        // would be a different case.
        if (!fileText.empty()) {
            environment.writeConfig("vault.json", fileText);
        }
    }
    // The braces build the store directly in the caller's variable, so a QObject that can be
    // neither copied nor moved can still be returned.
    PasswordVaultStore open() { return {environment.container, environment.publisher, credentials}; }
    // Parsing throws when vault.json is missing, because readConfig() then returns an empty
    // string.
    nlohmann::json saved() const { return nlohmann::json::parse(environment.readConfig("vault.json")); }
    bool fileExists() const { return std::filesystem::exists(environment.configPath("vault.json")); }
};

// Leaves lastUsedAt out when none is given, so the entry counts as never used. Index 35 is the
// last of a UUID's 36 characters: idC gets the note "3".
std::string entryText(const std::string &id, const std::string &createdAt, const std::string &lastUsedAt = {}) {
    nlohmann::json entry = {{"id", id}, {"note", id.substr(35)}, {"createdAt", createdAt}};
    if (!lastUsedAt.empty()) {
        entry["lastUsedAt"] = lastUsedAt;
    }
    return entry.dump();
}

TEST(PasswordVaultStore, DecodesStrictly) {
    // The object is left open on purpose: each case that uses it either closes it or appends a
    // lastUsedAt key first.
    const std::string entry = R"({"id":")" + idA + R"(","note":"n","createdAt":"2026-01-01T10:00:00Z")";
    struct Case {
        const char *name;
        std::string text;
        bool loads;
    };
    // Unlike the ignore rules, a missing schemaVersion or entries key is an error here, and one
    // bad entry fails the whole file. Only lastUsedAt may be absent or null, and any integer
    // version seen here is accepted.
    const std::vector<Case> cases{
        {"complete", R"({"schemaVersion":1,"entries":[)" + entry + R"(,"lastUsedAt":"2026-01-02T10:00:00Z"}]})", true},
        {"never used, key missing", R"({"schemaVersion":1,"entries":[)" + entry + "}]}", true},
        {"never used, key null", R"({"schemaVersion":1,"entries":[)" + entry + R"(,"lastUsedAt":null}]})", true},
        {"other schema version", R"({"schemaVersion":7,"entries":[)" + entry + "}]}", true},
        {"no schema version", R"({"entries":[]})", false},
        {"schema version as text", R"({"schemaVersion":"1","entries":[]})", false},
        {"schema version as boolean", R"({"schemaVersion":true,"entries":[]})", false},
        {"no entries", R"({"schemaVersion":1})", false},
        {"entries not a list", R"({"schemaVersion":1,"entries":{}})", false},
        {"entry without note",
         R"({"schemaVersion":1,"entries":[{"id":")" + idA + R"(","createdAt":"2026-01-01T10:00:00Z"}]})", false},
        {"note of the wrong type",
         R"({"schemaVersion":1,"entries":[{"id":")" + idA + R"(","note":3,"createdAt":"2026-01-01T10:00:00Z"}]})",
         false},
        {"id not a UUID", R"({"schemaVersion":1,"entries":[{"id":"x","note":"","createdAt":"2026-01-01T10:00:00Z"}]})",
         false},
        {"date not ISO-8601", R"({"schemaVersion":1,"entries":[{"id":")" + idA + R"(","note":"","createdAt":"now"}]})",
         false},
        {"lastUsedAt of the wrong type", R"({"schemaVersion":1,"entries":[)" + entry + R"(,"lastUsedAt":5}]})", false},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Vault vault(testCase.text);
        // Seeded before opening, to show that resetting a corrupt file does not delete passwords.
        vault.credentials.setString("secret", "vault." + idA);
        ScopedLogCapture log;

        const auto store = vault.open();

        EXPECT_EQ(store.entries().empty(), !testCase.loads);
        // Several broken files hold no entries anyway, so an empty list alone would not tell a
        // rejected file from a loaded one; the log line does.
        EXPECT_EQ(log.sink().contains("vault.json was corrupt; defaults restored (Keychain items untouched)"),
                  !testCase.loads);
        EXPECT_EQ(vault.credentials.string("vault." + idA), "secret");
    }
}

TEST(PasswordVaultStore, SavesEntriesWithoutPasswordsAndRewritesTheSchemaVersion) {
    Vault vault(R"({"schemaVersion":7,"entries":[)" + entryText(idA, "2026-01-01T10:00:00Z") + "]}");
    auto store = vault.open();
    ASSERT_EQ(store.entries().size(), 1U);
    EXPECT_FALSE(store.entries()[0].lastUsedAt);

    const auto added = store.add("hunter2", "report.zip");

    ASSERT_TRUE(added);
    const auto saved = vault.saved();
    // The loaded 7 is replaced by the version this store writes.
    EXPECT_EQ(saved["schemaVersion"], 1);
    ASSERT_EQ(saved["entries"].size(), 2U);
    // A never used entry is written without the key rather than with null.
    EXPECT_FALSE(saved["entries"][0].contains("lastUsedAt"));
    EXPECT_EQ(saved["entries"][1]["id"], added->id.text());
    EXPECT_EQ(saved["entries"][1]["note"], "report.zip");
    // Searches the raw text, so the password would be found under whatever key it had been
    // written.
    EXPECT_EQ(vault.environment.readConfig("vault.json").find("hunter2"), std::string::npos);
    EXPECT_EQ(vault.credentials.string("vault." + added->id.text()), "hunter2");
    // The announcement comes later from the event loop, hence a wait instead of a direct check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vault.environment.postCount() > 0; }, 30000));
}

TEST(PasswordVaultStore, AddingAnEmptyPasswordTouchesNothing) {
    Vault vault;
    auto store = vault.open();

    EXPECT_FALSE(store.add("", "note"));

    // The empty password is turned away before any stored secret is read for comparison.
    EXPECT_EQ(vault.credentials.reads, 0);
    EXPECT_TRUE(vault.credentials.accounts().empty());
    EXPECT_FALSE(vault.fileExists());
}

TEST(PasswordVaultStore, AddingAStoredPasswordReusesTheFirstEntryHoldingIt) {
    struct Case {
        const char *name;
        std::string password;
        std::string note;
        std::string expectedNote;
    };
    // The expected note tells which entry matched. "same" is held by B and C, and B comes first in
    // the file, giving "2". The last case passes é as one character while D stores e plus a
    // combining accent, so comparing bytes would miss it and add a fifth entry.
    const std::vector<Case> cases{
        {"empty note keeps the old one", "same", "", "2"},
        {"new note replaces the old one", "same", "new", "new"},
        {"canonically equivalent text matches", "caf\u00e9", "", "4"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A's secret is gone; B and C hold the same password; D holds "café" written with a combining accent.
        Vault vault(R"({"schemaVersion":1,"entries":[)" + entryText(idA, "2026-01-01T10:00:00Z") + "," +
                    entryText(idB, "2026-01-01T11:00:00Z") + "," + entryText(idC, "2026-01-01T12:00:00Z") + "," +
                    entryText(idD, "2026-01-01T13:00:00Z") + "]}");
        vault.credentials.setString("same", "vault." + idB);
        vault.credentials.setString("same", "vault." + idC);
        vault.credentials.setString("cafe\u0301", "vault." + idD);
        auto store = vault.open();

        const auto found = store.add(testCase.password, testCase.note);

        ASSERT_TRUE(found);
        EXPECT_EQ(found->note, testCase.expectedNote);
        EXPECT_EQ(store.entries().size(), 4U);
        // The returned entry has to equal the stored one, including any note that was just
        // replaced.
        EXPECT_EQ(*std::ranges::find(store.entries(), found->id, &VaultEntry::id), *found);
        EXPECT_TRUE(vault.fileExists()) << "a match saves even when the note is unchanged";
    }
}

// The refusal reaches the caller, which tells the user; the vault keeps no entry without its secret.
TEST(PasswordVaultStore, RefusedSecretAddsNothingAndSaysSo) {
    Vault vault(R"({"schemaVersion":1,"entries":[)" + entryText(idA, "2026-01-01T10:00:00Z") + "]}");
    const auto before = vault.environment.readConfig("vault.json");
    auto store = vault.open();
    // Switched on after opening, so that the failure falls on the write made by add().
    vault.credentials.refusesWrites = true;
    ScopedLogCapture log;

    EXPECT_THROW(store.add("hunter2", "x"), CredentialStoreError);

    // A failed add leaves no trace in memory or in the file, so a later save cannot bring the
    // entry back.
    EXPECT_EQ(store.entries().size(), 1U);
    EXPECT_EQ(vault.environment.readConfig("vault.json"), before);
    EXPECT_TRUE(log.sink().contains("Vault: could not store a password: CredentialStoreError"));
    // The failure is logged by its error type, and the password must not appear beside it.
    EXPECT_FALSE(log.sink().contains("hunter2"));
}

TEST(PasswordVaultStore, OrdersRecentlyUsedFirstThenNewestAndSkipsLostSecrets) {
    Vault vault(R"({"schemaVersion":1,"entries":[)" + entryText(idA, "2026-01-01T10:00:00Z") + "," +
                entryText(idB, "2026-01-01T08:00:00Z", "2026-01-01T09:00:00Z") + "," +
                entryText(idC, "2026-01-01T08:00:00Z", "2026-01-01T11:00:00Z") + "," +
                entryText(idD, "2026-01-01T12:00:00Z") + "]}");
    // B gets no secret here, which makes it the lost one.
    for (const auto &id : {idA, idC, idD}) {
        vault.credentials.setString("pw-" + id.substr(35), "vault." + id);
    }
    auto store = vault.open();

    std::vector<std::string> order;
    for (const auto &entry : store.ordered()) {
        order.push_back(entry.note);
    }
    // Used entries go first by last use: C at 11:00, then B at 09:00. Unused ones follow by
    // creation: D at 12:00, then A at 10:00. D's date is later than C's, yet D stays behind,
    // because the two groups are not merged by date.
    EXPECT_EQ(order, (std::vector<std::string>{"3", "2", "4", "1"}));
    // Same order without B, which has no password to try. B is only skipped: its entry stays in
    // the vault, as the count below shows.
    EXPECT_EQ(QCoro::waitFor(store.candidates()), (std::vector<PasswordVaultStore::Candidate>{
                                                      {uuid(idC), "pw-3"}, {uuid(idD), "pw-4"}, {uuid(idA), "pw-1"}}));
    EXPECT_EQ(store.entries().size(), 4U);
    EXPECT_EQ(QCoro::waitFor(store.password(uuid(idD))), "pw-4");
    EXPECT_EQ(QCoro::waitFor(store.password(uuid(idB))), std::nullopt);
}

TEST(PasswordVaultStore, ChangesOfAnUnknownEntry) {
    Vault vault(R"({"schemaVersion":1,"entries":[)" + entryText(idA, "2026-01-01T10:00:00Z") + "]}");
    const auto before = vault.environment.readConfig("vault.json");
    vault.credentials.setString("orphan", "vault." + idB);
    auto store = vault.open();
    QSignalSpy changes(&store, &PasswordVaultStore::entriesChanged);

    store.markUsed(uuid(idB), now());
    store.update(uuid(idB), "note");
    // The text is identical, so neither call saved anything for an id that the vault does not
    // know.
    EXPECT_EQ(vault.environment.readConfig("vault.json"), before);

    // Removal goes by the id and not by the entry, so a secret whose entry has vanished can still
    // be cleaned up.
    QCoro::waitFor(store.remove(uuid(idB)));
    EXPECT_FALSE(vault.credentials.string("vault." + idB)) << "the orphaned secret is deleted";
    EXPECT_EQ(vault.saved()["entries"].size(), 1U);
    // The list itself did not change, so its observers hear nothing, not even about the deleted
    // secret.
    EXPECT_EQ(changes.count(), 0);
}

TEST(PasswordVaultStore, MarkUsedAndUpdateChangeOneEntry) {
    Vault vault(R"({"schemaVersion":1,"entries":[)" + entryText(idA, "2026-01-01T10:00:00Z") + "]}");
    auto store = vault.open();
    QSignalSpy changes(&store, &PasswordVaultStore::entriesChanged);
    const auto used = *parseIso8601("2026-02-01T10:00:00Z");

    store.markUsed(uuid(idA), used);
    store.update(uuid(idA), "renamed");

    EXPECT_EQ(store.entries()[0].lastUsedAt, used);
    EXPECT_EQ(vault.saved()["entries"][0]["lastUsedAt"], "2026-02-01T10:00:00Z");
    EXPECT_EQ(vault.saved()["entries"][0]["note"], "renamed");
    // One signal for each of the two calls; they are not merged.
    EXPECT_EQ(changes.count(), 2);
}

TEST(PasswordVaultStore, RemovingAnEntryWhoseSecretStaysLogsIt) {
    Vault vault(R"({"schemaVersion":1,"entries":[)" + entryText(idA, "2026-01-01T10:00:00Z") + "]}");
    vault.credentials.setString("hunter2", "vault." + idA);
    auto store = vault.open();
    // Must follow the seeding above, which would otherwise be refused itself.
    vault.credentials.refusesWrites = true;
    ScopedLogCapture log;

    // The refused deletion does not reach the caller, unlike a refused add(): the entry goes away
    // in memory and on disk, and the secret that stays behind is reported in the log by its
    // account name.
    QCoro::waitFor(store.remove(uuid(idA)));

    EXPECT_TRUE(store.entries().empty());
    EXPECT_TRUE(vault.saved()["entries"].empty());
    EXPECT_TRUE(log.sink().contains("Vault: could not delete the password of vault." + idA +
                                    ": CredentialStoreError keychain#-25308"));
    EXPECT_FALSE(log.sink().contains("hunter2"));
}

TEST(SecretsMigration, MovesTheLegacyItemsAndLogsTheCounts) {
    InMemoryCredentialStore legacy;
    InMemoryCredentialStore target;
    // Reads the accounts anew at each call, so items added between two migrations are seen by the
    // second.
    const auto list = [&] { return legacy.accounts(); };
    ScopedLogCapture log;

    Secrets::migrateLegacyItems(list, legacy, target);
    // With nothing to move the migration stays silent instead of logging zero counts.
    EXPECT_TRUE(log.sink().records().empty());

    legacy.setString("one", "vault.1");
    legacy.setString("two", "other");
    Secrets::migrateLegacyItems(list, legacy, target);
    EXPECT_TRUE(log.sink().contains("Keychain migration (com.tavmir.kestro): copied 2 skipped 0 failed 0"));
    // Accounts without the "vault." prefix are copied too.
    EXPECT_EQ(target.string("other"), "two");

    // A listing that throws is caught and logged, so the caller can go on without the old items.
    Secrets::migrateLegacyItems(
        []() -> std::vector<std::string> { throw CredentialStoreError::keychain(KeychainStatus::failed); }, legacy,
        target);
    EXPECT_TRUE(log.sink().contains(
        "Keychain migration (com.tavmir.kestro) could not read the login keychain; retrying next launch"));
}

} // namespace
} // namespace kestro
