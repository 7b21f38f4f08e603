/*
 * Checks the in-memory store, the ResilientCredentialStore that joins a primary and a fallback
 * store, and the migration of secrets between two stores. The last two run on FakeStore objects,
 * which fail on request. Tests seed the fakes through items(), which bypasses the refusals and can
 * therefore place a stale copy in a store that rejects writes. They then act through the public
 * interface and inspect the stored items, the errors and the captured log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "KestroSupport/CredentialStoreError.h"
#include "KestroSupport/InMemoryCredentialStore.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/ResilientCredentialStore.h"
#include "KestroSupport/SecretsMigration.h"

namespace kestro {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

constexpr std::int32_t refused = -34018;
// Both messages are matched as fragments of logged lines, so a change of wording in the store has
// to be repeated here.
constexpr const char *refusedWriteMessage = "Protected keychain refused a write; keeping it in the login keychain";
constexpr const char *unclearedMessage = "Could not clear the login-keychain copy after a protected write";

using Items = std::map<std::string, std::string, std::less<>>;

// A store over a map that may be shared with another fake (two views of the same items), and that can refuse
// writes or deletes, or accept writes and keep nothing. Unlike the real stores it can hold an empty secret.
class FakeStore : public CredentialStore {
public:
    explicit FakeStore(std::shared_ptr<Items> items = std::make_shared<Items>()) : items_(std::move(items)) {}

    // When set, the value is the status carried by the thrown error; when empty, the operation is
    // accepted. Writes and deletes are refused independently.
    std::optional<std::int32_t> refusesWrites;
    std::optional<std::int32_t> refusesDeletes;
    // Such a write returns normally, so the loss can be noticed only by reading the secret back.
    bool keepsNothing = false;
    // This affects string() alone; accounts() and items() still show what is stored.
    bool readsNothing = false; // as a keyring that is locked for the moment

    Items &items() { return *items_; }

    std::optional<std::string> string(std::string_view account) const override {
        if (readsNothing) {
            return std::nullopt;
        }
        // The map's transparent comparator lets find() take the string_view without building a
        // std::string.
        const auto found = items_->find(account);
        return found == items_->end() ? std::nullopt : std::optional(found->second);
    }
    void setString(const std::optional<std::string> &secret, std::string_view account) override {
        // A null and an empty secret both mean delete, and this is decided first, so refusesWrites
        // never blocks a delete. A refused delete throws even when the account is absent.
        if (!secret || secret->empty()) {
            if (refusesDeletes) {
                throw CredentialStoreError::keychain(*refusesDeletes);
            }
            items_->erase(std::string(account));
        } else if (refusesWrites) {
            throw CredentialStoreError::keychain(*refusesWrites);
        } else if (!keepsNothing) {
            items_->insert_or_assign(std::string(account), *secret);
        }
    }
    std::vector<std::string> accounts() const override {
        std::vector<std::string> accounts;
        for (const auto &entry : *items_) {
            accounts.push_back(entry.first);
        }
        return accounts;
    }

private:
    std::shared_ptr<Items> items_;
};

std::size_t linesContaining(const CapturingLogSink &sink, std::string_view fragment) {
    const auto messages = sink.messages();
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [&](const std::string &message) {
        return message.find(fragment) != std::string::npos;
    }));
}

TEST(InMemoryCredentialStoreTest, StoresReplacesDeletesAndListsSorted) {
    InMemoryCredentialStore store;
    store.setString("one", "vault.b");
    store.setString("two", "vault.B");
    store.setString("first", "vault.a");
    store.setString("second", "vault.a");
    EXPECT_THAT(store.string("vault.a"), Optional(std::string("second")));
    // The order is by byte value, not alphabetical regardless of case: "B" is 66 and "a" is 97, so
    // "vault.B" comes first.
    EXPECT_THAT(store.accounts(), ElementsAre("vault.B", "vault.a", "vault.b"));

    store.setString("", "vault.a");
    store.setString(std::nullopt, "vault.b");
    // Deleting an account that was never stored is accepted silently.
    store.setString(std::nullopt, "never.stored");
    EXPECT_EQ(store.string("vault.a"), std::nullopt);
    EXPECT_THAT(store.accounts(), ElementsAre("vault.B"));
}

// The store is declared last because its initialiser uses the two pointers before it. The fixture
// keeps those pointers so that a test can change the fakes after the store has been built.
struct ResilientFixture {
    std::shared_ptr<FakeStore> primary = std::make_shared<FakeStore>();
    std::shared_ptr<FakeStore> fallback = std::make_shared<FakeStore>();
    ResilientCredentialStore store{primary, fallback};
};

TEST(ResilientCredentialStoreTest, KeepsWritesThatTheProtectedStoreRefusesInTheFallback) {
    ScopedLogCapture capture;
    ResilientFixture f;
    f.primary->refusesWrites = refused;
    // Neither write below can replace this copy, so reading "hunter3" proves that the fallback
    // takes precedence.
    f.primary->items()["vault.x"] = "stale";

    f.store.setString("hunter2", "vault.x");
    f.store.setString("hunter3", "vault.x");

    EXPECT_THAT(f.store.string("vault.x"), Optional(std::string("hunter3")));
    // The account now exists in both stores but must be listed once.
    EXPECT_THAT(f.store.accounts(), ElementsAre("vault.x"));
    EXPECT_EQ(linesContaining(capture.sink(), refusedWriteMessage), 2u);
    // All the secrets written here start with "hunter", so this one search shows that none of them
    // reached the log.
    EXPECT_EQ(linesContaining(capture.sink(), "hunter"), 0u);

    // From here on both stores refuse, each with its own status. The error that reaches the caller
    // must be the fallback's.
    f.fallback->refusesWrites = KeychainStatus::locked;
    try {
        f.store.setString("hunter4", "vault.x");
        ADD_FAILURE() << "both stores refused, yet the write succeeded";
    } catch (const CredentialStoreError &error) {
        EXPECT_EQ(error, CredentialStoreError::keychain(KeychainStatus::locked));
    }
    // The failed write leaves the last accepted secret readable.
    EXPECT_THAT(f.store.string("vault.x"), Optional(std::string("hunter3")));
}

TEST(ResilientCredentialStoreTest, ReadsTheFallbackFirstUntilAProtectedWriteClearsIt) {
    ResilientFixture f;
    f.fallback->items()["vault.x"] = "older";
    f.primary->items()["vault.x"] = "newer";
    // With a copy in both stores the fallback's is returned, whichever is newer. This is why a
    // successful protected write has to clear the fallback.
    EXPECT_THAT(f.store.string("vault.x"), Optional(std::string("older")));

    f.store.setString("newest", "vault.x");
    EXPECT_THAT(f.fallback->items(), IsEmpty());
    EXPECT_THAT(f.store.string("vault.x"), Optional(std::string("newest")));
}

TEST(ResilientCredentialStoreTest, NeverLeavesAnOlderFallbackCopyReadableAfterASuccessfulWrite) {
    // In each case the primary accepts the write while the fallback refuses to delete its old
    // copy. The write may then succeed only if the old copy is overwritten with the new secret;
    // otherwise it must throw.
    struct Case {
        const char *name;
        bool fallbackRefusesWrites;
        bool fallbackReadsNothing;
        bool writeSucceeds;
    };
    const Case cases[] = {
        {"the older copy is overwritten", false, false, true},
        {"the older copy cannot be overwritten either", true, false, false},
        {"the older copy cannot be read but is overwritten", false, true, true},
        {"the older copy can be neither read nor overwritten", true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLogCapture capture;
        ResilientFixture f;
        f.fallback->items()["vault.x"] = "older";
        f.fallback->refusesDeletes = refused;
        // An old copy that reads as absent is still there, so an empty read must not be taken as
        // proof that the fallback is clear.
        f.fallback->readsNothing = c.fallbackReadsNothing;
        if (c.fallbackRefusesWrites) {
            f.fallback->refusesWrites = refused;
        }

        bool succeeded = true;
        try {
            f.store.setString("newer", "vault.x");
        } catch (const CredentialStoreError &) {
            succeeded = false;
        }

        EXPECT_EQ(succeeded, c.writeSucceeds);
        f.fallback->readsNothing = false; // the keyring opens again
        if (succeeded) {
            // The fallback is read first, so a surviving "older" would be returned here and hide
            // the new secret.
            EXPECT_THAT(f.store.string("vault.x"), Optional(std::string("newer")));
        }
        // The failed clearing is logged once in each case, even when overwriting the copy then
        // saves the write.
        EXPECT_EQ(linesContaining(capture.sink(), unclearedMessage), 1u);
    }
}

TEST(ResilientCredentialStoreTest, RemovesEverywhereAndFailsOnlyWhenACopyIsLeft) {
    // The primary refuses the delete in both cases. Only the presence of a copy there decides
    // whether the caller sees the error.
    struct Case {
        const char *name;
        bool primaryKeepsItsCopy;
        std::optional<std::int32_t> thrown;
    };
    const Case cases[] = {
        {"the refused delete left nothing", false, std::nullopt},
        {"the refused delete left the secret", true, refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ResilientFixture f;
        f.fallback->items()["vault.x"] = "copy";
        if (c.primaryKeepsItsCopy) {
            f.primary->items()["vault.x"] = "copy";
        }
        f.primary->refusesDeletes = refused;

        // Staying empty stands for "nothing was thrown", so one comparison covers both outcomes.
        std::optional<std::int32_t> thrown;
        try {
            f.store.setString("", "vault.x");
        } catch (const CredentialStoreError &error) {
            thrown = error.status();
        }

        EXPECT_EQ(thrown, c.thrown);
        EXPECT_THAT(f.fallback->items(), IsEmpty()); // attempted even after the primary refused
    }
}

TEST(SecretsMigrationTest, MovesEachSecretOnlyOnceTheTargetHoldsIt) {
    // The cases show how the report's numbers count. The first rises when a secret is copied, the
    // second when the target already holds it, and the third when the write, its check or the
    // source's delete fails. A copy followed by a refused delete counts twice, as {1, 0, 1, 0}.
    struct Case {
        const char *name;
        std::function<void(FakeStore &source, FakeStore &target)> arrange;
        SecretsMigration::Report report;
        bool sourceKeepsCopy;
        std::optional<std::string> targetSecret;
    };
    const Case cases[] = {
        {"copied", [](FakeStore &, FakeStore &) {}, {1, 0, 0, 0}, false, "s3cret"},
        {"target already holds it", [](FakeStore &, FakeStore &target) { target.items()["vault.x"] = "s3cret"; },
         {0, 1, 0, 0}, false, "s3cret"},
        {"target refuses the write", [](FakeStore &, FakeStore &target) { target.refusesWrites = refused; },
         {0, 0, 1, 0}, true, std::nullopt},
        {"target keeps nothing", [](FakeStore &, FakeStore &target) { target.keepsNothing = true; }, {0, 0, 1, 0},
         true, std::nullopt},
        {"source refuses the delete", [](FakeStore &source, FakeStore &) { source.refusesDeletes = refused; },
         {1, 0, 1, 0}, true, "s3cret"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeStore source;
        FakeStore target;
        source.items()["vault.x"] = "s3cret";
        // Runs after the source is seeded, so a case can build on the secret or set refusals on
        // either store before migrating.
        c.arrange(source, target);

        EXPECT_EQ(SecretsMigration::migrate(source, target), c.report);
        // The source must keep its copy whenever the target did not end up with the secret, so
        // that no failure loses it.
        EXPECT_EQ(source.string("vault.x").has_value(), c.sourceKeepsCopy);
        EXPECT_EQ(target.string("vault.x"), c.targetSecret);
    }
}

TEST(SecretsMigrationTest, SkipsEmptySecretsAndRewritesATargetCopyLostWithTheSource) {
    FakeStore source;
    // Placed directly in the map, because setString would treat an empty secret as a delete.
    // Migration counts nothing for it and leaves the entry where it is.
    source.items()["vault.empty"] = "";
    FakeStore target;
    EXPECT_EQ(SecretsMigration::migrate(source, target), (SecretsMigration::Report{}));
    EXPECT_THAT(source.accounts(), ElementsAre("vault.empty"));

    // Two views of the same items: deleting the source's copy deletes the target's.
    auto shared = std::make_shared<Items>(Items{{"vault.x", "s3cret"}});
    // The target already holds the secret, which sets the second number to 1. Deleting the
    // source's copy then empties the shared map, so the secret is written to the target again and
    // the fourth number becomes 1.
    FakeStore sharedSource(shared);
    FakeStore sharedTarget(shared);
    EXPECT_EQ(SecretsMigration::migrate(sharedSource, sharedTarget), (SecretsMigration::Report{0, 1, 0, 1}));
    EXPECT_THAT(sharedTarget.string("vault.x"), Optional(std::string("s3cret")));
}

} // namespace
} // namespace kestro
