/*
 * Works out where the file manager's module may lie, starting from a folder fixed at build time,
 * and whether the file manager is installed.
 */
#include "Features/Permissions/NautilusModule.h"

#include <algorithm>

#include <QStandardPaths>

#ifndef KESTRO_NAUTILUS_EXTENSION_DIR
#define KESTRO_NAUTILUS_EXTENSION_DIR ""
#endif

namespace kestro {

std::filesystem::path NautilusModule::loadedFolder() {
    return std::filesystem::path(KESTRO_NAUTILUS_EXTENSION_DIR);
}

std::filesystem::path NautilusModule::installedPath() {
    const auto folder = loadedFolder();
    // An empty folder must not be joined: the bare file name would point into the working
    // directory.
    return folder.empty() ? std::filesystem::path() : folder / fileName;
}

std::vector<std::filesystem::path> NautilusModule::knownFolders() {
    std::vector<std::filesystem::path> folders;
    if (!loadedFolder().empty()) {
        folders.push_back(loadedFolder());
    }
    for (const std::filesystem::path other : {"/usr/local/lib/nautilus/extensions-4", "/usr/lib/nautilus/extensions-4",
                                              "/usr/lib64/nautilus/extensions-4"}) {
        // If the build's folder is one of these three, the list holds three entries instead of
        // four, so a copy there is listed once.
        if (std::find(folders.begin(), folders.end(), other) == folders.end()) {
            folders.push_back(other);
        }
    }
    return folders;
}

bool NautilusModule::isFileManagerPresent() {
    return !QStandardPaths::findExecutable(QStringLiteral("nautilus")).isEmpty();
}

} // namespace kestro
