#pragma once

#include <variant>

namespace kestro {

// Why the password prompt asks: the last password was wrong, the saved passwords all failed, or the archive turned
// out to be encrypted.
struct PasswordPromptReason {
    struct Wrong {
        int attemptsLeft = 0;
        // The user's Remember choice in the prompt that gave the wrong password, which the next prompt keeps.
        bool remember = false;
        bool operator==(const Wrong &) const = default;
    };
    struct VaultFailed {
        int count = 0;
        bool operator==(const VaultFailed &) const = default;
    };
    struct Required {
        bool operator==(const Required &) const = default;
    };

    std::variant<Wrong, VaultFailed, Required> value;

    static PasswordPromptReason wrong(int attemptsLeft, bool remember = false) {
        return {Wrong{attemptsLeft, remember}};
    }
    static PasswordPromptReason vaultFailed(int count) { return {VaultFailed{count}}; }
    static PasswordPromptReason required() { return {Required{}}; }

    bool operator==(const PasswordPromptReason &) const = default;
};

} // namespace kestro
