#include <libsecret/secret.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KestroSupport/KeychainCredentialStore.h"
#include "KestroSupport/LegacyKeychainCredentialStore.h"
#include "KestroSupport/SecretsMigration.h"
#include "KestroTesting/OwnKeyring.h"
#include "KestroTesting/OwnSessionBus.h"

// libsecret 0.20 leaks a few bytes in gio for every item proxy that a search creates. The sanitizer build reads
// these hooks: full unwinding through glib, which has no frame pointers, lets the suppression see the frame.
extern "C" const char *__asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
extern "C" const char *__lsan_default_suppressions() {
    return "leak:secret_item_new_for_dbus_path\n";
}

namespace kestro {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

// Writes a login-keychain item the way another writer could, with arbitrary bytes.
void storeRawLoginItem(const std::string &service, const std::string &account, const std::string &bytes) {
    SecretSchema schema{};
    schema.name = "com.tavmir.kestro.LoginKeychain";
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    SecretValue *value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    GError *error = nullptr;
    secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "raw", value, nullptr, &error, "service",
                                      service.c_str(), "account", account.c_str(), nullptr);
    secret_value_unref(value);
    ASSERT_EQ(error, nullptr) << error->message;
}

class KeychainCredentialStoreTest : public ::testing::Test {
protected:
    // A keyring of the program's own, whatever keyring the session has: libsecret reaches the session bus that the
    // environment names when it first connects, once per program.
    static void SetUpTestSuite() {
        static const testing::OwnKeyring keyring(testing::OwnSessionBus::forThisProgram().address());
    }
    void TearDown() override {
        for (CredentialStore *store :
             {static_cast<CredentialStore *>(&protectedStore), static_cast<CredentialStore *>(&login)}) {
            for (const auto &account : store->accounts()) {
                store->setString(std::nullopt, account);
            }
        }
    }

    // A service of its own, so that parallel runs never see each other's items.
    const std::string service = "com.tavmir.kestro.test-" + std::to_string(::getpid());
    KeychainCredentialStore protectedStore{service, "K3MW7Q2TXA.com.tavmir.kestro"};
    KeychainCredentialStore otherGroup{service, "other.group"};
    LegacyKeychainCredentialStore login{service};
};

TEST_F(KeychainCredentialStoreTest, KeepsTheProtectedAndLoginKeychainsApart) {
    protectedStore.setString("p\u00e4ssw\u00f6rd", "vault.b");
    protectedStore.setString("first", "vault.a");
    protectedStore.setString("second", "vault.a");
    login.setString("legacy", "vault.a");

    EXPECT_THAT(protectedStore.string("vault.a"), Optional(std::string("second")));
    EXPECT_THAT(protectedStore.string("vault.b"), Optional(std::string("p\u00e4ssw\u00f6rd")));
    EXPECT_THAT(protectedStore.accounts(), ElementsAre("vault.a", "vault.b")); // replaced in place, not added
    EXPECT_THAT(login.string("vault.a"), Optional(std::string("legacy")));
    EXPECT_THAT(login.listAccounts(), ElementsAre("vault.a"));
    EXPECT_EQ(otherGroup.string("vault.a"), std::nullopt);
    EXPECT_THAT(otherGroup.accounts(), IsEmpty());

    protectedStore.setString("", "vault.b");
    protectedStore.setString(std::nullopt, "vault.never-stored");
    EXPECT_EQ(protectedStore.string("vault.b"), std::nullopt);
    EXPECT_THAT(protectedStore.accounts(), ElementsAre("vault.a"));
    EXPECT_THAT(login.string("vault.a"), Optional(std::string("legacy")));
}

TEST_F(KeychainCredentialStoreTest, MigratesLoginItemsAndReadsBrokenDataAsAbsent) {
    login.setString("legacy", "vault.a");
    storeRawLoginItem(service, "vault.broken", "\xff\xfe");
    EXPECT_EQ(login.string("vault.broken"), std::nullopt);

    EXPECT_EQ(SecretsMigration::migrate(login, protectedStore), (SecretsMigration::Report{1, 0, 0, 0}));
    EXPECT_THAT(protectedStore.string("vault.a"), Optional(std::string("legacy")));
    EXPECT_THAT(login.listAccounts(), ElementsAre("vault.broken"));
}

} // namespace
} // namespace kestro
