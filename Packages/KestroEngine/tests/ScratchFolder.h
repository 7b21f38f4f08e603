#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KestroSupport/ProcessRunner.h"

namespace kestro::testing {

// A private folder for one test, removed with everything in it afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string name = (std::filesystem::path(::testing::TempDir()) / "kestro-engine-test-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) {
            throw std::runtime_error("cannot create a scratch folder");
        }
        path_ = name;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path &child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path &path, const std::string &contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

// Runs an installed tool (zip, 7zz, bsdtar) in `folder` and fails the test when it does not succeed.
inline void runTool(const std::string &tool, const std::vector<std::string> &arguments,
                    const std::filesystem::path &folder) {
    const auto output = ProcessRunner::run("/usr/bin/" + tool, arguments, folder, std::chrono::seconds(60), {},
                                           std::nullopt, ProcessRunner::defaultOutputLimit);
    ASSERT_TRUE(output.isSuccess()) << tool << " failed: " << output.stderr;
}

} // namespace kestro::testing
