#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// The helper that starts the 7-Zip tool confined, for every run that decodes an archive from outside: it confines
// itself as the archive worker is confined (files, system calls) and then becomes the tool.
struct SevenZipLauncher {
    SevenZipLauncher() = delete;

    static constexpr std::string_view overrideEnvironmentKey = "KESTRO_7ZZ_LAUNCHER_PATH";
    static constexpr std::string_view helperRelativePath = "Contents/Helpers/kestro-7zz-launcher";

    // What the confined tool may reach: the files it reads, and the one folder it writes in (none for a listing or
    // a test).
    struct Reach {
        std::vector<std::filesystem::path> readable;
        std::optional<std::filesystem::path> writable;
    };

    // $KESTRO_7ZZ_LAUNCHER_PATH when set, else the bundle's launcher.
    static std::filesystem::path executable();

    // The launcher's arguments that run `tool` with `toolArguments` within `reach`.
    static std::vector<std::string> arguments(const Reach &reach, const std::filesystem::path &tool,
                                              const std::vector<std::string> &toolArguments);
};

} // namespace kestro
