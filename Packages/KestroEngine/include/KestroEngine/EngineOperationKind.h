#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// The kind of archive work a backend is chosen for.
enum class EngineOperationKind { list, extract, test, create };

template <> struct EnumNames<EngineOperationKind> {
    static constexpr std::array<std::pair<EngineOperationKind, std::string_view>, 4> names{{
        {EngineOperationKind::list, "list"},
        {EngineOperationKind::extract, "extract"},
        {EngineOperationKind::test, "test"},
        {EngineOperationKind::create, "create"},
    }};
};

} // namespace kestro
