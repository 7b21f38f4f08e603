/*
 * Pairs each kind of job with its text name through a specialization of `EnumNames`.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// The kind of a recorded job.
enum class TaskKind { extract, create, test, split, join };

template <> struct EnumNames<TaskKind> {
    // The size is written out: too small does not compile, too large leaves an extra `extract`
    // with an empty name.
    static constexpr std::array<std::pair<TaskKind, std::string_view>, 5> names{{
        {TaskKind::extract, "extract"},
        {TaskKind::create, "create"},
        {TaskKind::test, "test"},
        {TaskKind::split, "split"},
        {TaskKind::join, "join"},
    }};
};

} // namespace kestro
