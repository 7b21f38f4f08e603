#include "KestroSupport/AppGroup.h"

#include <filesystem>

namespace kestro {
namespace {

using Path = std::filesystem::path;

// Leaves the candidate and its `config` folder created, as the program will need them anyway.
bool isUsable(const Path &candidate, const FileSystem &fileSystem) {
    switch (fileSystem.kind(candidate)) {
    case FileSystem::ItemKind::other:
        return false;
    case FileSystem::ItemKind::none:
        if (fileSystem.createFolders(candidate)) {
            return false;
        }
        break;
    case FileSystem::ItemKind::folder:
        break;
    }
    const auto config = candidate / rawValue(AppGroup::Directory::config);
    return !fileSystem.createFolders(config) && fileSystem.isWritable(config);
}

// Without a data folder the fallback lives in a private temporary folder: a fixed name in the shared temporary
// folder could be taken over by another user. When even that cannot be made, "/Kestro" is the last resort: only
// the superuser can create it, so no other user can prepare it either.
Path fallbackContainer(const FileSystem &fileSystem) {
    auto root = fileSystem.userDataFolder();
    if (!root) {
        root = fileSystem.privateTemporaryFolder();
    }
    return root.value_or(Path("/")) / "Kestro";
}

Url folderUrl(const Path &path) { return Url::fileUrl(path.string(), true); }

} // namespace

Url AppGroup::containerURL(const FileSystem &fileSystem) {
    if (const auto dataFolder = fileSystem.userDataFolder()) {
        const auto groupContainer = *dataFolder / identifier;
        if (isUsable(groupContainer, fileSystem)) {
            return folderUrl(groupContainer);
        }
    }
    return folderUrl(fallbackContainer(fileSystem));
}

Url AppGroup::url(Directory directory, const std::optional<Url> &container) {
    const auto root = container ? *container : containerURL();
    return root.appendingPathComponent(rawValue(directory), true);
}

void AppGroup::prepareDirectories(const std::optional<Url> &container, const FileSystem &fileSystem) {
    const Path root = container ? container->path() : containerURL(fileSystem).path();
    for (const auto directory : allCases<Directory>()) {
        const auto folder = root / rawValue(directory);
        if (const auto error = fileSystem.createFolders(folder)) {
            throw std::filesystem::filesystem_error("cannot create folder", folder, error);
        }
    }
}

} // namespace kestro
