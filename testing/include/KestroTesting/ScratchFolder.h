/*
 * Creates a uniquely named folder on construction and deletes its whole tree on destruction, so
 * files made through the object's relative paths last no longer than it does. The free functions
 * take full paths and work on files anywhere.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "KestroTesting/SevenZipTool.h"

namespace kestro::testing {

// A private folder for one test, removed with everything in it afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string name = (std::filesystem::path(::testing::TempDir()) / "kestro-test-XXXXXX").string();
        // mkdtemp replaces the X's in this buffer, so path_ can take the name only afterwards.
        if (mkdtemp(name.data()) == nullptr) {
            throw std::runtime_error("cannot create a scratch folder");
        }
        path_ = name;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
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

    // Runs a shell command inside the folder; the test fails when it does, saying so when the 7-Zip tool it uses
    // is missing.
    void run(const std::string &command) const {
        // The parentheses make the redirection cover all of a compound command such as "a; b".
        const std::string line = "cd '" + path_.string() + "' && (" + command + ") >/dev/null 2>&1";
        const int status = std::system(line.c_str());
        if (status != 0 && command.find("7zz") != std::string::npos) {
            ASSERT_TRUE(systemToolInstalled()) << command;
        }
        // A failed ASSERT returns from run alone; the calling test carries on.
        ASSERT_EQ(status, 0) << command;
    }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path &path, const std::string &contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

inline std::string readFile(const std::filesystem::path &path) {
    std::ifstream stream(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

inline std::filesystem::perms permissions(const std::filesystem::path &path) {
    // The mask drops set-id and sticky bits: 04755 gives 0755.
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
}

} // namespace kestro::testing
