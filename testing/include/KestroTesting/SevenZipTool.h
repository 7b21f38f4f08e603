#pragma once

#include <chrono>
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "KestroSupport/ProcessRunner.h"

namespace kestro::testing {

inline const std::filesystem::path systemTool = "/usr/bin/7zz";

// The 7-Zip tool as scripts/install-deps.sh installs it, there and able to run: a test that needs it fails without
// it, saying so.
inline ::testing::AssertionResult systemToolInstalled() {
    const auto missing = [] {
        return ::testing::AssertionFailure()
               << systemTool << " is missing or does not run: scripts/install-deps.sh installs it";
    };
    try {
        const auto output = ProcessRunner::run(systemTool, {}, "/", std::chrono::seconds(60), {}, std::nullopt,
                                               ProcessRunner::defaultOutputLimit);
        return output.isSuccess() ? ::testing::AssertionSuccess() : missing();
    } catch (const std::system_error &) {
        return missing();
    }
}

} // namespace kestro::testing
