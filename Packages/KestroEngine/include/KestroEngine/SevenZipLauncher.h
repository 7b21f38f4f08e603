#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KestroEngine/ArchiveSource.h"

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

    // What a listing or test of `source` reaches: each of its files, and the further pieces of a split file that the
    // program knows as no volume set ("x_aa", "x_ab", ..., the names `split` gives; "x.01", "x.02", ...), which the
    // tool opens as one archive with the named one.
    static Reach reading(const ArchiveSource &source);

    // $KESTRO_7ZZ_LAUNCHER_PATH when set, else the bundle's launcher.
    static std::filesystem::path executable();

    // The launcher's arguments that run `tool` with `toolArguments` within `reach`.
    static std::vector<std::string> arguments(const Reach &reach, const std::filesystem::path &tool,
                                              const std::vector<std::string> &toolArguments);
};

} // namespace kestro
