#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// How a created archive is encrypted; `aes256` always needs the 7zz tool, `zipCrypto` is the legacy zip scheme.
enum class EncryptionMethod { none, zipCrypto, aes256 };

template <> struct EnumNames<EncryptionMethod> {
    static constexpr std::array<std::pair<EncryptionMethod, std::string_view>, 3> names{{
        {EncryptionMethod::none, "none"},
        {EncryptionMethod::zipCrypto, "zipCrypto"},
        {EncryptionMethod::aes256, "aes256"},
    }};
};

} // namespace kestro
