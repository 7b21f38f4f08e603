#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Json.h"
#include "KestroSupport/Url.h"

namespace kestro {

// The folder that the main program and the file-manager extension share, and its sub-folders.
class AppGroup {
public:
    AppGroup() = delete;

    static constexpr std::string_view identifier = "K3MW7Q2TXA.com.tavmir.kestro";

    enum class Directory { config, requests, processed, results, logs };

    // `<data folder>/K3MW7Q2TXA.com.tavmir.kestro` when it can be created and written, else the fallback
    // `<data folder>/Kestro` (in a private temporary folder when there is no data folder). Never fails.
    static Url containerURL(const FileSystem &fileSystem = FileSystem::standard());
    // The directory's folder inside the container (`containerURL()` when none is given). Creates nothing.
    static Url url(Directory directory, const std::optional<Url> &container = std::nullopt);
    // Creates the five folders in declaration order; throws std::filesystem::filesystem_error for the first one that
    // cannot be created, leaving the ones before it.
    static void prepareDirectories(const std::optional<Url> &container = std::nullopt,
                                   const FileSystem &fileSystem = FileSystem::standard());
};

template <> struct EnumNames<AppGroup::Directory> {
    static constexpr std::array<std::pair<AppGroup::Directory, std::string_view>, 5> names{{
        {AppGroup::Directory::config, "config"},
        {AppGroup::Directory::requests, "requests"},
        {AppGroup::Directory::processed, "processed"},
        {AppGroup::Directory::results, "results"},
        {AppGroup::Directory::logs, "logs"},
    }};
};

} // namespace kestro
