/*
 * Stores, reads, deletes and lists passwords through libsecret's blocking calls. The two factories
 * choose a schema and the fixed attributes; work on one account adds the account to these, while
 * listing searches with the fixed ones alone. Attributes travel as a hash table that borrows its
 * strings. Writing and listing turn a GLib error into a CredentialStoreError, whereas reading
 * answers none.
 */
#include "SecretServiceKeychain.h"

#include <algorithm>
#include <memory>

#include "KestroSupport/CredentialStoreError.h"
#include "KestroSupport/Text.h"

namespace kestro {
namespace {

constexpr const char *serviceAttribute = "service";
constexpr const char *accountAttribute = "account";
constexpr const char *accessGroupAttribute = "access-group";

SecretSchema makeSchema(const char *name, std::initializer_list<const char *> attributeNames) {
    // Zeroed so that the unused attribute slots have a null name, which is how libsecret finds the
    // end of the list.
    SecretSchema schema{};
    schema.name = name;
    // With no flags set, libsecret also matches the schema's name, not just the attributes.
    schema.flags = SECRET_SCHEMA_NONE;
    int index = 0;
    for (const char *attribute : attributeNames) {
        schema.attributes[index++] = {attribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    }
    return schema;
}

const SecretSchema &protectedSchema() {
    // Static because each keychain keeps only a reference to its schema.
    static const SecretSchema schema = makeSchema("com.tavmir.kestro.ProtectedKeychain",
                                                  {serviceAttribute, accountAttribute, accessGroupAttribute});
    return schema;
}

const SecretSchema &loginSchema() {
    static const SecretSchema schema =
        makeSchema("com.tavmir.kestro.LoginKeychain", {serviceAttribute, accountAttribute});
    return schema;
}

struct GErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
struct HashTableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
struct ObjectListFree {
    // Frees the list and also releases the reference it holds on each item.
    void operator()(GList *list) const { g_list_free_full(list, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

// Borrows the strings of `attributes`, which must outlive the table.
HashTablePtr attributeTable(const SecretServiceKeychain::Attributes &attributes) {
    // Created without destroy functions, so freeing the table leaves the borrowed strings alone.
    // The casts below only satisfy the C signature.
    HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    for (const auto &[name, value] : attributes) {
        g_hash_table_insert(table.get(), const_cast<char *>(name.c_str()), const_cast<char *>(value.c_str()));
    }
    return table;
}

std::int32_t statusOf(const GError &error) {
    // Error codes are unique only within their domain, so both are compared.
    if (error.domain == SECRET_ERROR && error.code == SECRET_ERROR_IS_LOCKED) {
        return KeychainStatus::locked;
    }
    if (error.domain == G_DBUS_ERROR || error.domain == G_IO_ERROR) {
        return KeychainStatus::unavailable;
    }
    return KeychainStatus::failed;
}

void throwIfFailed(GError *raw) {
    // Takes ownership of the error, which is freed while the exception leaves. Null means success
    // and passes through.
    if (const ErrorPtr error{raw}) {
        throw CredentialStoreError::keychain(statusOf(*error));
    }
}

} // namespace

SecretServiceKeychain SecretServiceKeychain::protectedKeychain(const std::string &service,
                                                               const std::string &accessGroup) {
    return SecretServiceKeychain(protectedSchema(),
                                 {{serviceAttribute, service}, {accessGroupAttribute, accessGroup}});
}

SecretServiceKeychain SecretServiceKeychain::loginKeychain(const std::string &service) {
    return SecretServiceKeychain(loginSchema(), {{serviceAttribute, service}});
}

SecretServiceKeychain::Attributes SecretServiceKeychain::attributesFor(std::string_view account) const {
    auto attributes = fixed_;
    attributes.emplace(accountAttribute, account);
    return attributes;
}

std::optional<std::string> SecretServiceKeychain::secret(std::string_view account) const {
    const auto attributes = attributesFor(account);
    GError *rawError = nullptr;
    // The temporary table lives until the call returns, and the named attributes outlive it, as
    // its borrowed strings require.
    const std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_password_lookupv_binary_sync(&schema_, attributeTable(attributes).get(), nullptr, &rawError));
    const ErrorPtr error(rawError);
    if (error || !value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    // Built from the length, not up to a terminator, so null bytes inside the secret survive.
    std::string decoded(bytes, length);
    if (!text::isValidUtf8(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

void SecretServiceKeychain::setSecret(const std::optional<std::string> &secret, std::string_view account) const {
    const auto attributes = attributesFor(account);
    const auto table = attributeTable(attributes);
    GError *error = nullptr;
    if (!secret || secret->empty()) {
        // FALSE without an error means there was nothing to delete.
        secret_password_clearv_sync(&schema_, table.get(), nullptr, &error);
        throwIfFailed(error);
        return;
    }
    const std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_value_new(secret->data(), static_cast<gssize>(secret->size()), "text/plain"));
    // The label is for people looking at their keychain, such as "mail ann" for service mail and
    // account ann; lookups here go by attributes.
    const std::string label = fixed_.at(serviceAttribute) + " " + std::string(account);
    secret_password_storev_binary_sync(&schema_, table.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                       nullptr, &error);
    throwIfFailed(error);
}

std::vector<std::string> SecretServiceKeychain::listAccounts() const {
    GError *error = nullptr;
    // Without the search-all flag only one match would come back. Secrets are not requested, as
    // only the attributes are needed.
    const std::unique_ptr<GList, ObjectListFree> items(
        secret_password_searchv_sync(&schema_, attributeTable(fixed_).get(), SECRET_SEARCH_ALL, nullptr, &error));
    throwIfFailed(error);
    std::vector<std::string> accounts;
    for (GList *item = items.get(); item != nullptr; item = item->next) {
        const HashTablePtr itemAttributes(secret_retrievable_get_attributes(SECRET_RETRIEVABLE(item->data)));
        const auto *account = static_cast<const char *>(g_hash_table_lookup(itemAttributes.get(), accountAttribute));
        if (account != nullptr) {
            // Copies the name, because the table that owns it is released at the end of this
            // round.
            accounts.emplace_back(account);
        }
    }
    // Sorted here so that callers need not rely on the service's order; equal names are kept.
    std::sort(accounts.begin(), accounts.end());
    return accounts;
}

} // namespace kestro
