#pragma once

#include <filesystem>
#include <stop_token>
#include <system_error>

#include "KestroSupport/FileSystem.h"

namespace kestro::testing {

// Cancels the job the moment a commit has moved its first item out of the staging folder into place.
class CancellingFileSystem : public FileSystem {
public:
    explicit CancellingFileSystem(std::stop_source &stop) : stop_(stop) {}
    std::error_code renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to) const override {
        const auto error = FileSystem::renameNoReplace(from, to);
        if (from.parent_path().filename().string().starts_with(".kestro-extract-") &&
            !to.filename().string().starts_with(".kestro-extract-")) {
            stop_.request_stop();
        }
        return error;
    }

private:
    std::stop_source &stop_;
};

} // namespace kestro::testing
