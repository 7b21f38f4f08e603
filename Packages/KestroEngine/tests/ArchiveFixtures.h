#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace kestro::testing {

// A private folder for one test, removed with everything in it afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string name = (std::filesystem::path(::testing::TempDir()) / "kestro-engine-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("cannot create a scratch folder");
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

    void write(const std::filesystem::path &relative, const std::string &contents) const {
        std::filesystem::create_directories((path_ / relative).parent_path());
        std::ofstream(path_ / relative, std::ios::binary) << contents;
    }

    // Runs a shell command inside the folder; the test fails when it does.
    void run(const std::string &command) const {
        const std::string line = "cd '" + path_.string() + "' && (" + command + ") >/dev/null 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << command;
    }

private:
    std::filesystem::path path_;
};

// A sample archive that no tool here can write; nothing when it is absent.
inline std::optional<std::filesystem::path> sharedFixture(const std::string &name) {
    std::filesystem::path path = std::filesystem::path(KESTRO_FIXTURES_DIR) / name;
    if (!std::filesystem::exists(path))
        return std::nullopt;
    return path;
}

} // namespace kestro::testing
