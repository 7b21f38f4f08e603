/*
 * Builds ArchiveEntry values for tests; file leaves the packed size unknown unless one is given,
 * and folder sets the directory flag whether or not the path ends in a slash.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "KestroCore/ArchiveEntry.h"

namespace kestro::testing {

inline ArchiveEntry file(std::int64_t index, std::string_view path, std::int64_t size,
                         std::optional<std::int64_t> compressedSize = std::nullopt) {
    return {.index = index, .path = EntryPath(path), .size = size, .compressedSize = compressedSize};
}

inline ArchiveEntry folder(std::int64_t index, std::string_view path) {
    return {.index = index, .path = EntryPath(path), .isDirectory = true};
}

} // namespace kestro::testing
