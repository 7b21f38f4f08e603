#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// The operation named on the password prompt's confirming button: the coordinator passes `open` when it lists,
// `extract` when it extracts and `test` when it tests.
enum class PasswordPromptAction { extract, open, test };

template <> struct EnumNames<PasswordPromptAction> {
    static constexpr std::array<std::pair<PasswordPromptAction, std::string_view>, 3> names{{
        {PasswordPromptAction::extract, "extract"},
        {PasswordPromptAction::open, "open"},
        {PasswordPromptAction::test, "test"},
    }};
};

} // namespace kestro
