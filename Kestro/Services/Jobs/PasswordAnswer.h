#pragma once

#include <string>

namespace kestro {

// The password prompt's answer: the typed password (never empty, never trimmed) and whether to save it in the vault.
struct PasswordAnswer {
    std::string password;
    bool remember = false;

    bool operator==(const PasswordAnswer &) const = default;
};

} // namespace kestro
