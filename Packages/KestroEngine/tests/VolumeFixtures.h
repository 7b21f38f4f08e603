#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/Staging.h"

namespace kestro::testing {

// Bytes that differ with their position, so a part out of place or a piece copied twice shows.
inline std::string patternedBytes(std::int64_t size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (std::int64_t i = 0; i < size; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((i * 7) ^ (i >> 16));
    }
    return bytes;
}

inline std::vector<std::string> sortedNamesIn(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    for (const auto &item : std::filesystem::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline bool holdsStagingFolder(const std::filesystem::path &folder) {
    const auto names = sortedNamesIn(folder);
    return std::any_of(names.begin(), names.end(),
                       [](const std::string &name) { return name.starts_with(Staging::prefix); });
}

// The archive error a call throws; nothing when it returns.
inline std::optional<ArchiveError> errorOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const ArchiveError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace kestro::testing
