/*
 * Lets a test redirect two folders and make chosen paths fail, while other calls go to the real
 * file system through the base class. The test fills the public members, and the overrides only
 * read them.
 */
#pragma once

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>

#include "KestroSupport/FileSystem.h"

namespace kestro::testing {

// The real file system with scratch locations and refusals injected for chosen paths.
class TestFileSystem : public FileSystem {
public:
    std::optional<std::filesystem::path> dataFolder;
    std::optional<std::filesystem::path> temporaryFolder;
    std::set<std::filesystem::path> refusedFolders; // createFolders fails with EACCES
    std::set<std::filesystem::path> readOnlyFolders; // isWritable is false
    std::set<std::filesystem::path> refusedReads;    // readFile fails with EACCES

    // An unset folder gives nullopt; there is no fallback to the real one.
    std::optional<std::filesystem::path> userDataFolder() const override { return dataFolder; }
    std::optional<std::filesystem::path> privateTemporaryFolder() const override { return temporaryFolder; }

    std::error_code createFolders(const std::filesystem::path &path) const override {
        // The path must match as spelled: with /a/b listed, /a/b/c and /a/./b still reach the base
        // class.
        if (refusedFolders.contains(path)) {
            return {EACCES, std::generic_category()};
        }
        return FileSystem::createFolders(path);
    }
    std::error_code readFile(const std::filesystem::path &path, std::string &contents) const override {
        // A refused read leaves contents as the caller passed it.
        if (refusedReads.contains(path)) {
            return {EACCES, std::generic_category()};
        }
        return FileSystem::readFile(path, contents);
    }
    bool isWritable(const std::filesystem::path &path) const override {
        return !readOnlyFolders.contains(path) && FileSystem::isWritable(path);
    }
};

} // namespace kestro::testing
