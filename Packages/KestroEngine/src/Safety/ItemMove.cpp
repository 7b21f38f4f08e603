#include "ItemMove.h"

#include <string>

#include "KestroEngine/Staging.h"
#include "KestroSupport/Uuid.h"

namespace kestro::itemmove {

namespace fs = std::filesystem;

namespace {

fs::path hiddenSibling(const fs::path &path) {
    return path.parent_path() / (std::string(Staging::prefix) + Uuid::random().text());
}

std::error_code copyThenRemove(const fs::path &from, const fs::path &to, const FileSystem &fileSystem) {
    const fs::path copy = hiddenSibling(to);
    std::error_code error;
    fs::copy(from, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error) {
        error = fileSystem.renameNoReplace(copy, to);
    }
    std::error_code ignored;
    if (error) {
        fs::remove_all(copy, ignored);
        return error;
    }
    fs::remove_all(from, ignored);
    return {};
}

} // namespace

std::error_code moveNoReplace(const fs::path &from, const fs::path &to, const FileSystem &fileSystem) {
    const std::error_code error = fileSystem.renameNoReplace(from, to);
    if (error == std::errc::cross_device_link) {
        return copyThenRemove(from, to, fileSystem);
    }
    return error;
}

void replace(const fs::path &from, const fs::path &to, const FileSystem &fileSystem) {
    const fs::path aside = hiddenSibling(to);
    const std::error_code asideError = fileSystem.renameNoReplace(to, aside);
    if (asideError && asideError != std::errc::no_such_file_or_directory) {
        throw fs::filesystem_error("Cannot set the replaced item aside", to, aside, asideError);
    }
    const bool setAside = !asideError;
    if (const auto error = moveNoReplace(from, to, fileSystem)) {
        if (setAside) {
            fileSystem.renameNoReplace(aside, to);
        }
        throw fs::filesystem_error("Cannot move the replacement into place", from, to, error);
    }
    if (setAside) {
        std::error_code ignored;
        fs::remove_all(aside, ignored);
    }
}

} // namespace kestro::itemmove
