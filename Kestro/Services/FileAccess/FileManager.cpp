/*
 * Answers the access questions with POSIX calls, where any failure counts as no.
 */
#include "Services/FileAccess/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {

const FileManager &FileManager::standard() {
    static const FileManager instance;
    return instance;
}

bool FileManager::fileExists(const std::string &path) const {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

bool FileManager::isReadableFile(const std::string &path) const {
    // AT_EACCESS tests the effective user and group; without it the real ones would be tested.
    return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

bool FileManager::isWritableFile(const std::string &path) const {
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

} // namespace kestro
