#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "KestroTesting/ScratchFolder.h"
#include "KestroTesting/TestPaths.h"

namespace kestro::testing {

// A sample archive that no tool here can write. A missing one fails the test that needs it, saying what is missing:
// skipped, the test would pass having checked nothing.
inline std::filesystem::path sharedFixture(const std::string &name) {
    const std::filesystem::path folder = fixturesDir();
    if (!std::filesystem::is_directory(folder)) {
        throw std::runtime_error("the shared fixtures folder " + folder.string() +
                                 " is missing: the sample archives lie beside the checkout, in ../shared/fixtures");
    }
    auto path = folder / name;
    if (!std::filesystem::exists(path)) {
        throw std::runtime_error("the shared fixture " + path.string() + " is missing");
    }
    return path;
}

// The name of a parameterised case made from an archive's file name ("a.tar.gz" → "a_tar_gz").
inline std::string caseName(std::string fileName) {
    std::ranges::replace_if(
        fileName, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return fileName;
}

} // namespace kestro::testing
