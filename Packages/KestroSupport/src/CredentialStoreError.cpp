#include "KestroSupport/CredentialStoreError.h"

#include <string>

namespace kestro {

CredentialStoreError::CredentialStoreError(std::int32_t status)
    : std::runtime_error("keychain status " + std::to_string(status)), status_(status) {}

LoggedError loggedError(const CredentialStoreError &) {
    return {"CredentialStoreError", "keychain", 0};
}

} // namespace kestro
