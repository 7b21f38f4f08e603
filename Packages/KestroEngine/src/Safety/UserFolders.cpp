/*
 * Calls `mkdir` on each longer prefix of the path in turn and accepts EEXIST only where `stat`,
 * which follows links, finds a folder.
 */
#include "UserFolders.h"

#include <sys/stat.h>

#include <cerrno>

namespace kestro {

std::error_code createUserFolders(const std::filesystem::path &path) {
    std::filesystem::path partial;
    for (const auto &component : path) {
        // A trailing slash gives an empty last component, which names no further folder.
        if (component.empty()) {
            continue;
        }
        partial /= component;
        if (::mkdir(partial.c_str(), 0777) == 0) {
            continue;
        }
        if (errno != EEXIST) {
            return {errno, std::generic_category()};
        }
        struct stat status {};
        if (::stat(partial.c_str(), &status) != 0) {
            return {errno, std::generic_category()};
        }
        if (!S_ISDIR(status.st_mode)) {
            return std::make_error_code(std::errc::not_a_directory);
        }
    }
    return {};
}

} // namespace kestro
