#pragma once

#include "KestroSupport/CredentialStore.h"

namespace kestro {

// Moves secrets from one store to another, deleting the source's copy only once the target holds the secret.
class SecretsMigration {
public:
    SecretsMigration() = delete;

    struct Report {
        int copied = 0;
        int skipped = 0; // the target already held the same secret
        int failed = 0;
        int rewritten = 0; // the target lost its copy when the source's was deleted, and got it again
        bool operator==(const Report &) const = default;
    };

    // Never throws; failures of single steps are only counted, and an account may be counted twice.
    static Report migrate(CredentialStore &source, CredentialStore &target);
};

} // namespace kestro
