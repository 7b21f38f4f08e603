/*
 * Turns a list of folders into the module copies found there, and that list into the copies whose
 * resolved path differs from our own.
 */
#include "Features/Permissions/PermissionCommands.h"

#include <system_error>

namespace kestro {

namespace {

// weakly_canonical() also takes a path whose end does not exist, so a missing file can still be
// compared. On an error the path is only tidied as text, with links left unresolved.
std::string canonicalForm(const std::string &path) {
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path).lexically_normal(), error);
    return error ? std::filesystem::path(path).lexically_normal().string() : resolved.string();
}

} // namespace

std::vector<ExtensionRegistration>
PermissionCommands::listRegistrations(const std::vector<std::filesystem::path> &folders,
                                      const std::string &moduleFileName) {
    std::vector<ExtensionRegistration> registrations;
    for (std::size_t index = 0; index < folders.size(); ++index) {
        const auto candidate = folders[index] / moduleFileName;
        std::error_code error;
        // A dangling link is still a copy the user may want removed, so the link itself is what counts.
        if (std::filesystem::symlink_status(candidate, error).type() == std::filesystem::file_type::not_found ||
            error) {
            continue;
        }
        // Only the position decides the state, so the caller must put the folder that is loaded
        // from first.
        registrations.push_back(
            {index == 0 ? ExtensionRegistration::State::enabled : ExtensionRegistration::State::disabled,
             candidate.string()});
    }
    return registrations;
}

std::vector<ExtensionRegistration>
PermissionCommands::staleRegistrations(const std::vector<ExtensionRegistration> &registrations,
                                       const std::string &ownPath) {
    const auto own = canonicalForm(ownPath);
    std::vector<ExtensionRegistration> stale;
    for (const auto &registration : registrations) {
        // A copy that is a link to our module resolves to the same path and is not stale.
        if (canonicalForm(registration.path) != own) {
            stale.push_back(registration);
        }
    }
    return stale;
}

} // namespace kestro
