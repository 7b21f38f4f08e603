/*
 * Carries a keychain status as an exception and turns it into a `LoggedError` that keeps the
 * numeric code.
 */
#include "KestroSupport/CredentialStoreError.h"

#include <string>

namespace kestro {

CredentialStoreError::CredentialStoreError(std::int32_t status)
    : std::runtime_error("keychain status " + std::to_string(status)), status_(status) {}

LoggedError loggedError(const CredentialStoreError &error) {
    return {"CredentialStoreError", "keychain", error.status()};
}

} // namespace kestro
