#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "KestroTesting/ScratchFolder.h"
#include "KestroTesting/TestPaths.h"

namespace kestro::testing {

// A sample archive that no tool here can write; nothing when it is absent.
inline std::optional<std::filesystem::path> sharedFixture(const std::string &name) {
    std::filesystem::path path = std::filesystem::path(fixturesDir()) / name;
    if (!std::filesystem::exists(path))
        return std::nullopt;
    return path;
}

} // namespace kestro::testing
