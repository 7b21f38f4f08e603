#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace kestro {

// Where our file-manager module lives: the folder the installed Nautilus loads modules from, and the other folders
// where an older installation may have left a copy.
struct NautilusModule {
    NautilusModule() = delete;

    static constexpr std::string_view fileName = "libkestro-nautilus.so";

    // The folder Nautilus loads from; empty when the build found no Nautilus extension API.
    static std::filesystem::path loadedFolder();
    // Our module in `loadedFolder()`; empty when that folder is unknown.
    static std::filesystem::path installedPath();
    // `loadedFolder()` first, then the folders other prefixes install into.
    static std::vector<std::filesystem::path> knownFolders();
    // True when the Nautilus program is on the search path.
    static bool isFileManagerPresent();
};

} // namespace kestro
