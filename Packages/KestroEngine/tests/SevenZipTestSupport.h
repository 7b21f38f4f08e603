/*
 * Gives tests a private folder to write files into, made when the object is built and deleted with
 * all its contents when it goes. It cannot be copied, since two owners would remove the same
 * folder.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestro::testing {

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp replaces the six X characters in place, so the string must be writable and is
        // read back as the real path.
        std::string pattern = (std::filesystem::temp_directory_path() / "kestro-7zz-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }

    std::filesystem::path write(const std::string &relative, const std::string &contents,
                                std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                                                     std::filesystem::perms::owner_write) const {
        const auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement, so the contents are written
        // before the permissions change, even to a mode that forbids writing.
        std::ofstream(file) << contents;
        std::filesystem::permissions(file, permissions);
        return file;
    }

private:
    std::filesystem::path path_;
};

} // namespace kestro::testing
