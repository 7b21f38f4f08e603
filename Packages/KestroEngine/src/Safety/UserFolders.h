#pragma once

#include <filesystem>
#include <system_error>

namespace kestro {

// Creates a folder that the user asked for (an extraction's new destination, an archive's new output folder) and
// its missing parents, with the user's usual permissions: 0777 limited by the umask. Only the program's own work
// folders are private. An existing folder, or a link to one, is fine.
std::error_code createUserFolders(const std::filesystem::path &path);

} // namespace kestro
