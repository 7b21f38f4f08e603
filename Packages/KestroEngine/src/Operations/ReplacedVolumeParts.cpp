/*
 * Finds the parts of a numbered volume set by counting up from the first part's name until one is
 * absent, and tells which of them a new set leaves over. `find` counts against a folder and keeps
 * the names, `partsAmong` counts against a given list, and `leftovers` compares the kept names
 * with the new ones.
 */
#include "ReplacedVolumeParts.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace kestro {

namespace fs = std::filesystem;

namespace {

// The status is that of the path itself, so a symbolic link to a file is not a part. A path that
// is missing or cannot be examined gives false.
bool isRegularFile(const fs::path &path) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error));
}

std::string numbered(const std::string &prefix, std::size_t number, std::size_t width) {
    std::string digits = std::to_string(number);
    // Pads to the width of the first part's digits and lets longer numbers grow: width 3 gives
    // 001, 010 and 1000.
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return prefix + digits;
}

// The names of the set whose first part is `firstPartName`, from the first on, as long as `isPart` holds.
std::vector<std::string> partNames(const std::string &firstPartName,
                                   const std::function<bool(const std::string &)> &isPart) {
    std::vector<std::string> names;
    const auto dot = firstPartName.rfind('.');
    if (dot == std::string::npos) {
        return names;
    }
    const std::string digits = firstPartName.substr(dot + 1);
    // Only zeros followed by a 1 mark a first part: `001` and `1` pass, `002` and `011` do not.
    // The test for empty digits must come first, as `back()` and `end() - 1` need a character.
    const bool isFirstPart = !digits.empty() && digits.back() == '1' &&
                             std::all_of(digits.begin(), digits.end() - 1, [](char c) { return c == '0'; });
    if (!isFirstPart) {
        return names;
    }
    const std::string prefix = firstPartName.substr(0, dot + 1);
    // The first gap ends the set: with 001, 002 and 004 present, only the first two are returned.
    // The first part is tested as well, so the list is empty when it is absent.
    for (std::size_t number = 1;; ++number) {
        std::string name = numbered(prefix, number, digits.size());
        if (!isPart(name)) {
            return names;
        }
        names.push_back(std::move(name));
    }
}

} // namespace

ReplacedVolumeParts ReplacedVolumeParts::find(const Url &folder, const std::string &firstPartName) {
    ReplacedVolumeParts parts;
    parts.folder_ = folder.path();
    parts.names_ = partNames(firstPartName,
                             [&](const std::string &name) { return isRegularFile(fs::path(parts.folder_) / name); });
    return parts;
}

std::vector<std::string> ReplacedVolumeParts::partsAmong(const std::string &firstPartName,
                                                         const std::vector<std::string> &names) {
    return partNames(firstPartName,
                     [&](const std::string &name) { return std::ranges::find(names, name) != names.end(); });
}

std::vector<fs::path> ReplacedVolumeParts::leftovers(const std::vector<std::string> &newNames) const {
    std::vector<fs::path> paths;
    for (const auto &name : names_) {
        const fs::path path = fs::path(folder_) / name;
        // The disk is asked again, because a part seen by `find` may be gone by now and could not
        // be replaced.
        if (std::find(newNames.begin(), newNames.end(), name) == newNames.end() && isRegularFile(path)) {
            paths.push_back(path);
        }
    }
    return paths;
}

} // namespace kestro
