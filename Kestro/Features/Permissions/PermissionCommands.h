#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Features/Permissions/ExtensionRegistration.h"

namespace kestro {

// Listing and judging the copies of our file-manager module. Pure file-system reads; nothing is changed.
struct PermissionCommands {
    PermissionCommands() = delete;

    // Every file named `moduleFileName` in `folders`, in folder order; the first folder is the one the file manager
    // loads from. Missing folders are skipped.
    static std::vector<ExtensionRegistration> listRegistrations(const std::vector<std::filesystem::path> &folders,
                                                                const std::string &moduleFileName);
    // The copies that are not our own installed module, compared after resolving "." , ".." and links.
    static std::vector<ExtensionRegistration>
    staleRegistrations(const std::vector<ExtensionRegistration> &registrations, const std::string &ownPath);
};

} // namespace kestro
