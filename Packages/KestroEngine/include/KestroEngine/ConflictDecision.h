#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// The answer to "the target already exists": replace it, keep it, write under a new name, or stop the job.
enum class ConflictDecision { overwrite, skip, rename, cancel };

template <> struct EnumNames<ConflictDecision> {
    static constexpr std::array<std::pair<ConflictDecision, std::string_view>, 4> names{{
        {ConflictDecision::overwrite, "overwrite"},
        {ConflictDecision::skip, "skip"},
        {ConflictDecision::rename, "rename"},
        {ConflictDecision::cancel, "cancel"},
    }};
};

} // namespace kestro
